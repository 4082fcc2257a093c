// Times exam scoring through its own storage code: saving a paper sitting, the result of one
// 220-question sitting (read, key version, score), the score alone, and the compare rows of 500
// graded sittings (50 exams of 220 questions, 10 sittings each) and of one provider's 20 among them,
// plus the exam list over them.
// Prints medians and the slowest.
//
//   node tools/bench-exams.mjs                 SQLite in Node, in memory (no build needed)
//   node tools/bench-exams.mjs --in=chromium   headless Chromium's origin-private storage (needs tools/build.sh)
//   --exams=50 --sittings=10                   how many exams, and sittings of each
import { runBench } from './bench-where.mjs';

const arg = (name, fallback) => {
  const hit = process.argv.find((a) => a.startsWith(`--${name}=`));
  return hit ? hit.slice(name.length + 3) : fallback;
};
const where = arg('in', 'node');
const options = { exams: Number(arg('exams', '50')), sittings: Number(arg('sittings', '10')), repeats: 30 };

// Runs where the modules are: `base` is the URL that "js/" hangs under, `db` a migrated handle on
// an empty database. Stays self-contained, so that it can be sent to a page as text.
async function bench(base, db, { exams, sittings, repeats }) {
  const { saveExam, getExam, savePaperSitting, sittingResult, getSitting, versionEntries, compareSittings, listExams } =
    await import(`${base}js/data/exams.js`);
  const { scoreSitting } = await import(`${base}js/core/exam.js`);
  const clock = () => performance.now();
  const stats = (ms) => {
    const s = [...ms].sort((a, b) => a - b);
    const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
    return { n: s.length, median: at(0.5), p95: at(0.95), max: s[s.length - 1], sum: s.reduce((a, b) => a + b, 0) };
  };
  const time = async (n, fn) => {
    const ms = [];
    for (let i = 0; i < n; i += 1) {
      const started = clock();
      await fn(i);
      ms.push(clock() - started);
    }
    return stats(ms);
  };
  const uuid = () => crypto.randomUUID();

  // Two booklets as in the national exam: general 1–100 and specialised 1–120, four sections each.
  const ranges = (to) => [0, 1, 2, 3].map((i) => ({ title: `Part ${i + 1}`, qFrom: (i * to) / 4 + 1, qTo: ((i + 1) * to) / 4, weight: i + 1 }));
  const seedStarted = clock();
  const sittingIds = [];
  const saves = [];
  for (let e = 0; e < exams; e += 1) {
    const examId = await saveExam(db, {
      name: `Mock ${e + 1}`,
      // Two exams of their own provider: a compare of their 20 sittings among all the others.
      provider: e < 2 ? 'ماز' : e % 2 ? 'گاج' : 'قلم‌چی',
      takenOn: `2026-${String(1 + (e % 12)).padStart(2, '0')}-10`,
      numbering: 'booklets',
      scoring: { negative: true },
      booklets: [{ title: 'General', sections: ranges(100) }, { title: 'Specialised', sections: ranges(120) }],
    });
    const exam = await getExam(db, examId);
    const questions = exam.booklets.flatMap((b) => Array.from({ length: b.id === exam.booklets[0].id ? 100 : 120 }, (_, i) => ({ b: b.id, n: i + 1 })));
    const keyId = uuid();
    const versionId = uuid();
    await db.run('INSERT INTO answer_key (id, book_id, exam_id, created_at) VALUES (?, NULL, ?, 0)', [keyId, examId]);
    await db.run('INSERT INTO answer_key_version (id, answer_key_id, version, created_at) VALUES (?, ?, 1, 0)', [versionId, keyId]);
    for (let i = 0; i < questions.length; i += 100) {
      const part = questions.slice(i, i + 100);
      await db.run(
        `INSERT INTO answer_entry (version_id, booklet_id, number, state, answer) VALUES ${part.map(() => '(?, ?, ?, ?, ?)').join(', ')}`,
        part.flatMap((q) => {
          const odd = q.n % 50 === 7 ? 'blank' : q.n % 50 === 13 ? 'unknown' : null;
          return [versionId, q.b, q.n, odd ?? 'known', odd ? null : (q.n % 4) + 1];
        }),
      );
    }
    for (let s = 0; s < sittings; s += 1) {
      const responses = questions
        .filter((q) => (q.n + s) % 5 !== 0)
        .map((q) => ({ group: q.b, number: q.n, chosen: ((q.n + (q.n % 3 === s % 3 ? 1 : 0)) % 4) + 1, uncertain: q.n % 9 === 0 }));
      const started = clock();
      sittingIds.push(await savePaperSitting(db, { examId, responses, durationMs: 3 * 3600000, at: Date.now() - s * 86400000 }));
      saves.push(clock() - started);
    }
  }
  const seedMs = clock() - seedStarted;

  const one = sittingIds[0];
  const result = await time(repeats, () => sittingResult(db, one));
  const sitting = await getSitting(db, one);
  const exam = await getExam(db, sitting.examId);
  const entries = await versionEntries(db, sitting.keyVersionId);
  const scoreOnly = await time(repeats * 10, () => scoreSitting({ exam, responses: sitting.responses, entries }));
  const compare = await time(Math.ceil(repeats / 3), () => compareSittings(db));
  const compareOne = await time(repeats, () => compareSittings(db, { provider: 'ماز' }));
  const providerRows = (await compareSittings(db, { provider: 'ماز' })).length;
  const list = await time(repeats, () => listExams(db));
  const rows = await compareSittings(db);
  const check = await sittingResult(db, one);
  return {
    seedMs,
    save: stats(saves),
    questions: check.score.overall.questions,
    overall: check.score.overall.percent,
    result,
    scoreOnly,
    compare,
    compared: rows.length,
    compareOne,
    providerRows,
    scored: rows.filter((r) => r.overall !== null).length,
    list,
    responses: Number((await db.get('SELECT count(*) AS n FROM exam_response')).n),
  };
}

const { storage, result } = await runBench(where, bench, options);
const ms = (x) => `${x.toFixed(2)} ms`;
const line = (s) => `median ${ms(s.median)}, 95th ${ms(s.p95)}, slowest ${ms(s.max)}`;
console.log(`storage: ${storage}`);
console.log(`seeding ${options.exams} exams × ${options.sittings} paper sittings (${result.responses} responses): ${ms(result.seedMs)}`);
console.log(`savePaperSitting of 176 answers (${result.save.n} saves): ${line(result.save)}`);
console.log(`sittingResult of one ${result.questions}-question sitting (${result.result.n} reads): ${line(result.result)}`);
console.log(`scoreSitting alone, same sitting (${result.scoreOnly.n} runs): ${line(result.scoreOnly)}`);
console.log(`compareSittings, ${result.compared} sittings, ${result.scored} scored (${result.compare.n} reads): ${line(result.compare)}`);
console.log(`compareSittings of one provider, ${result.providerRows} of ${result.compared} sittings (${result.compareOne.n} reads): ${line(result.compareOne)}`);
console.log(`listExams with their sittings (${result.list.n} reads): ${line(result.list)}`);
if (result.questions !== 220 || result.scored !== options.exams * options.sittings || !Number.isFinite(result.overall)) {
  console.error('the sittings were not all scored');
  process.exitCode = 1;
}
