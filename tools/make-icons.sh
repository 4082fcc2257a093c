#!/usr/bin/env bash
# Draws the program's icons from our own artwork (tools/icons/art.svg.part) with rsvg-convert:
# the rounded page icon with the name below, and full-bleed versions for masked icon shapes.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/../web/icons"
mkdir -p "$out"
art="$(cat "$here/icons/art.svg.part")"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

cat > "$tmp/icon.svg" <<SVG
<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512" width="512" height="512">
  <rect x="8" y="8" width="496" height="496" rx="96" fill="#dff5e8"/>
  <g transform="translate(28 10) scale(0.86)">$art</g>
  <text x="256" y="478" text-anchor="middle" font-family="DejaVu Sans" font-weight="bold" font-size="64" fill="#1f5c3d">Vemo</text>
</svg>
SVG
cat > "$tmp/maskable.svg" <<SVG
<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512" width="512" height="512">
  <rect width="512" height="512" fill="#dff5e8"/>
  <g transform="translate(76 66) scale(0.7)">$art</g>
  <text x="256" y="448" text-anchor="middle" font-family="DejaVu Sans" font-weight="bold" font-size="48" fill="#1f5c3d">Vemo</text>
</SVG
SVG
sed -i 's#</SVG#</svg>#' "$tmp/maskable.svg"
for size in 192 512; do
  rsvg-convert -w "$size" -h "$size" "$tmp/icon.svg" -o "$out/icon-$size.png"
  rsvg-convert -w "$size" -h "$size" "$tmp/maskable.svg" -o "$out/maskable-$size.png"
done
