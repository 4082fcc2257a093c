// Building statements that take many values: lists cut to a statement's limit,
// and the "?" placeholders that bind them.

export function chunks(list, size) {
  const out = [];
  for (let i = 0; i < list.length; i += size) out.push(list.slice(i, i + size));
  return out;
}

/** "?, ?, ?" for a list, or "(?, ?), (?, ?)" with a row's group. */
export const placeholders = (count, group = '?') => Array(count).fill(group).join(', ');
