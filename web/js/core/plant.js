// The plant's growth rules: points per source and local day with diminishing returns and a daily
// cap, the stages, and the growth rows that a set of daily amounts calls for. Nothing here reads
// the records or the clock.

export const PLANT_SOURCES = Object.freeze(['study', 'questions', 'reviews', 'tasks', 'exams']);

export const PLANT_RULES = Object.freeze({
  study: Object.freeze({ rate: 1, full: 120, cap: 360, table: 'session_segment' }),
  questions: Object.freeze({ rate: 1, full: 60, cap: 200, table: 'attempt' }),
  reviews: Object.freeze({ rate: 3, full: 15, cap: 40, table: 'attempt' }),
  tasks: Object.freeze({ rate: 15, full: 4, cap: 8, table: 'plan_task' }),
  exams: Object.freeze({ rate: 40, full: 1, cap: 2, table: 'exam_sitting' }),
});

// A question logged again this soon after its previous logging does not count again.
export const REPEAT_WINDOW_MS = 600_000;

export const STAGES = Object.freeze([0, 50, 250, 700, 1500, 3000, 5500, 9000, 14000, 21000]);
export const STAGE_NAMES = Object.freeze([
  'seed', 'sprout', 'seedling', 'young', 'leafy', 'growing', 'bushy', 'budding', 'flowering', 'bloom',
]);

const has = (obj, key) => Object.prototype.hasOwnProperty.call(obj, key);

/** Whole points of one source's amount on one day. */
export function dayPoints(source, amount) {
  if (!has(PLANT_RULES, source)) return 0;
  const value = Number(amount);
  if (!(value > 0)) return 0;
  const { rate, full, cap } = PLANT_RULES[source];
  const fullPart = Math.min(value, full);
  const halfPart = Math.max(0, Math.min(value, cap) - full);
  return Math.floor(rate * fullPart + (rate / 2) * halfPart + 0.5);
}

export const dayCap = (source) => (has(PLANT_RULES, source) ? dayPoints(source, PLANT_RULES[source].cap) : 0);

export function stageOf(total) {
  const points = Math.max(0, Math.floor(Number(total) || 0));
  let stage = 0;
  while (stage + 1 < STAGES.length && points >= STAGES[stage + 1]) stage += 1;
  const from = STAGES[stage];
  const last = stage === STAGES.length - 1;
  const to = last ? null : STAGES[stage + 1];
  return {
    stage,
    name: STAGE_NAMES[stage],
    points,
    from,
    to,
    progress: last ? 1 : (points - from) / (to - from),
    toNext: last ? 0 : to - points,
  };
}

const rowId = (source, day) => `${source}:${day}`;

/** The growth rows of daily amounts (`{ day: { study, questions, … } }`); `dayStart(day)` → its first ms. */
export function growthRows(daily, dayStart) {
  const rows = [];
  for (const day of Object.keys(daily ?? {}).sort()) {
    const amounts = daily[day] ?? {};
    for (const source of PLANT_SOURCES) {
      const points = dayPoints(source, amounts[source]);
      if (points <= 0) continue;
      rows.push({
        id: rowId(source, day),
        kind: source,
        points,
        sourceTable: PLANT_RULES[source].table,
        sourceId: day,
        createdAt: dayStart(day),
      });
    }
  }
  return rows;
}

const sameRow = (a, b) => a.points === b.points && a.kind === b.kind && a.sourceTable === b.sourceTable
  && a.sourceId === b.sourceId && a.createdAt === b.createdAt;

/** What turns the stored rows into the desired ones: rows to write, ids to remove. */
export function diffGrowth(existing, desired) {
  const stored = new Map((existing ?? []).map((row) => [row.id, row]));
  const wanted = new Set();
  const upsert = [];
  for (const row of desired ?? []) {
    wanted.add(row.id);
    const old = stored.get(row.id);
    if (!old || !sameRow(old, row)) upsert.push(row);
  }
  const remove = [...stored.keys()].filter((id) => !wanted.has(id));
  return { upsert, remove };
}

/** The plant summary of growth rows, for the local day `today`. */
export function plantSummary(rows, today) {
  let total = 0;
  const byToday = Object.fromEntries(PLANT_SOURCES.map((source) => [source, 0]));
  for (const row of rows ?? []) {
    const points = Number(row.points) || 0;
    total += points;
    if (row.sourceId === today && has(byToday, row.kind)) byToday[row.kind] += points;
  }
  const todayTotal = PLANT_SOURCES.reduce((sum, source) => sum + byToday[source], 0);
  return { total, today: byToday, todayTotal, ...stageOf(total) };
}
