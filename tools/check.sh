#!/usr/bin/env bash
# The static checks: ESLint's fault-catching rules on the JavaScript, clang-format's layout on the C++.
set -euo pipefail
cd "$(dirname "$0")/.."
npx --no-install eslint .
git ls-files -z 'native/*.cpp' 'native/*.h' | xargs -0 clang-format --dry-run --Werror
