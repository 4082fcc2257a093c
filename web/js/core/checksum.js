// The canonical JSON form of a value and the SHA-256 of a text, so that the same
// content is recognised again whatever order its members were written in.

const HEX = Array.from({ length: 256 }, (_, i) => i.toString(16).padStart(2, '0'));

// Members are compared by UTF-16 code units, which is what the default string
// comparison does; an object is never used to hold them, because objects put
// integer-like names first.
const byCodeUnits = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

function write(value, inArray) {
  if (value !== null && typeof value === 'object' && typeof value.toJSON === 'function') value = value.toJSON();
  if (value === null) return 'null';
  switch (typeof value) {
    case 'string':
    case 'boolean':
      return JSON.stringify(value);
    case 'number':
      return Number.isFinite(value) ? JSON.stringify(value) : 'null';
    case 'bigint':
      throw new TypeError('a BigInt has no JSON form');
    case 'object':
      break;
    default:
      // Like JSON.stringify: such members are left out, array slots become null.
      return inArray ? 'null' : undefined;
  }
  if (Array.isArray(value)) {
    const parts = new Array(value.length);
    for (let i = 0; i < value.length; i += 1) parts[i] = write(value[i], true);
    return `[${parts.join(',')}]`;
  }
  const parts = [];
  for (const name of Object.keys(value).sort(byCodeUnits)) {
    const text = write(value[name], false);
    if (text !== undefined) parts.push(`${JSON.stringify(name)}:${text}`);
  }
  return `{${parts.join(',')}}`;
}

export function canonicalJson(value) {
  return write(value, false);
}

// Resolves to 64 lowercase hexadecimal digits over the text's UTF-8 bytes.
export async function sha256Text(text) {
  const bytes = new TextEncoder().encode(String(text));
  const digest = new Uint8Array(await globalThis.crypto.subtle.digest('SHA-256', bytes));
  let hex = '';
  for (const byte of digest) hex += HEX[byte];
  return hex;
}
