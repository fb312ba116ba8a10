// mailMatches over 50,000 generated mails against its peer, a bare includes scan over the same
// fields of the same mail objects (case-sensitive, nothing prepared), query by query and
// interleaved in one run. The first pass of mailMatches, which builds its lower-cased texts, is
// printed on its own, and so is a second peer that scans lower-cased texts built beforehand in
// an array of their own, which never has to visit the mails.
import type { Mail } from '../../../core/records';
import { mailMatches, parseMailSearch } from '../mailSearch';

const COUNT = 50_000;
const ROUNDS = 30;
const NOW = new Date(2026, 5, 15, 12, 0);
const QUERIES = [
  'angebot', 'rechnung hafen', 'müller', 'von:schmidt', 'betreff:protokoll', 'an:amt', 'plan.pdf', 'statik dach',
  'kategorie:rot', 'baustelle termin', 'von:kunde.de betreff:angebot', 'abnahme', 'zzz-nichts',
];
const WORDS = ['angebot', 'rechnung', 'hafen', 'baustelle', 'termin', 'statik', 'dach', 'fenster', 'beton', 'protokoll', 'abnahme', 'heizung', 'fassade', 'grüße', 'unterlagen', 'anbei'];
const NAMES = ['Kim Müller', 'Jan Schmidt', 'Lia Weber', 'Tom Becker', 'Eva Wagner', 'Amt Bauaufsicht'];
const DOMAINS = ['kunde.de', 'amt.de', 'planer.de', 'firma.de'];

function rng(seed: number) {
  return () => ((seed = (seed * 1_103_515_245 + 12_345) >>> 0) / 2 ** 32);
}

function mails(): Mail[] {
  const r = rng(7);
  const pick = <T>(list: readonly T[]) => list[Math.floor(r() * list.length)];
  const address = () => {
    const name = pick(NAMES);
    return { name, email: `${name.split(' ')[1].toLowerCase()}@${pick(DOMAINS)}` };
  };
  const sentence = (n: number) => Array.from({ length: n }, () => pick(WORDS)).join(' ');
  return Array.from({ length: COUNT }, (_, i) => ({
    id: `m${i}`, mailboxId: 'mb1', folderId: 'mb1:inbox', conversationId: `c${i >> 2}`,
    direction: r() < 0.7 ? 'in' : 'out', from: address(), to: [address()], cc: r() < 0.3 ? [address()] : [],
    subject: `${pick(['', 'AW: ', 'WG: '])}${sentence(3)} ${i}`, body: `Hallo,\n${sentence(120)}\nViele Grüße`,
    date: new Date(Date.UTC(2025, 0, 1) + i * 600_000).toISOString(), read: r() < 0.5, done: false, flagged: r() < 0.1,
    categories: r() < 0.2 ? [pick(['Rot', 'Blau', 'Grün'])] : [],
    attachments: r() < 0.3 ? [{ id: `a${i}`, name: `${pick(['plan', 'angebot', 'foto'])}.pdf`, mime: 'application/pdf', size: 1 }] : [],
  } as Mail));
}

const pct = (a: number[], p: number) => [...a].sort((x, y) => x - y)[Math.min(a.length - 1, Math.floor((p / 100) * a.length))];
const lower = (a: { name: string; email: string }) => `${a.name} ${a.email}`.toLowerCase();

export async function run(): Promise<void> {
  const list = mails();
  // The peer's texts: the same fields, lower-cased once.
  const peerTexts = list.map((m) => ({
    all: [m.subject, lower(m.from), ...m.to.map(lower), ...m.cc.map(lower), m.body, ...m.attachments.map((a) => a.name), ...(m.categories ?? [])].join('\n').toLowerCase(),
    from: lower(m.from), subject: m.subject.toLowerCase(), to: [...m.to, ...m.cc].map(lower), categories: (m.categories ?? []).map((c) => c.toLowerCase()),
  }));
  const parsed = QUERIES.map((q) => parseMailSearch(q, NOW));
  const inAny = (w: string, list: readonly { name: string; email: string }[]) => list.some((a) => a.name.includes(w) || a.email.includes(w));
  const bareScan = (qi: number) => {
    const q = parsed[qi];
    let n = 0;
    for (const m of list) {
      if (q.words.every((w) => m.subject.includes(w) || m.from.name.includes(w) || m.from.email.includes(w) || inAny(w, m.to) || inAny(w, m.cc)
          || m.body.includes(w) || m.attachments.some((a) => a.name.includes(w)) || (m.categories ?? []).some((c) => c.includes(w)))
        && q.from.every((w) => m.from.name.includes(w) || m.from.email.includes(w)) && q.subject.every((w) => m.subject.includes(w))
        && q.to.every((w) => inAny(w, m.to) || inAny(w, m.cc) || inAny(w, m.bcc ?? [])) && q.category.every((w) => (m.categories ?? []).some((c) => c.includes(w)))) n++;
    }
    return n;
  };
  const peerScan = (qi: number) => {
    const q = parsed[qi];
    let n = 0;
    for (const t of peerTexts) {
      if (q.words.every((w) => t.all.includes(w)) && q.from.every((w) => t.from.includes(w)) && q.subject.every((w) => t.subject.includes(w))
        && q.to.every((w) => t.to.some((x) => x.includes(w))) && q.category.every((w) => t.categories.some((x) => x.includes(w)))) n++;
    }
    return n;
  };
  const ourScan = (qi: number) => {
    const q = parsed[qi];
    let n = 0;
    for (const m of list) if (mailMatches(m, q)) n++;
    return n;
  };
  let t0 = performance.now();
  ourScan(0);
  const cold = performance.now() - t0;
  for (let qi = 0; qi < QUERIES.length; qi++) {
    if (ourScan(qi) !== peerScan(qi)) throw new Error(`different hits for "${QUERIES[qi]}"`);
  }
  const ours: number[] = [];
  const peer: number[] = [];
  const prebuilt: number[] = [];
  for (let r = 0; r < ROUNDS; r++) {
    for (let qi = 0; qi < QUERIES.length; qi++) {
      t0 = performance.now();
      ourScan(qi);
      ours.push(performance.now() - t0);
      t0 = performance.now();
      bareScan(qi);
      peer.push(performance.now() - t0);
      t0 = performance.now();
      peerScan(qi);
      prebuilt.push(performance.now() - t0);
    }
  }
  console.log(`${COUNT} mails, ${QUERIES.length} queries × ${ROUNDS} rounds; first pass of mailMatches (builds its texts) ${cold.toFixed(1)} ms`);
  console.log(`mailMatches: p50 ${pct(ours, 50).toFixed(2)} ms, p99 ${pct(ours, 99).toFixed(2)} ms`);
  console.log(`peer (bare includes over the mails' fields): p50 ${pct(peer, 50).toFixed(2)} ms, p99 ${pct(peer, 99).toFixed(2)} ms`);
  console.log(`ratio p50 ${(pct(ours, 50) / pct(peer, 50)).toFixed(2)}, p99 ${(pct(ours, 99) / pct(peer, 99)).toFixed(2)} (goal ≤ 2)`);
  console.log(`for reference, includes over lower-cased texts in an array of their own: p50 ${pct(prebuilt, 50).toFixed(2)} ms, p99 ${pct(prebuilt, 99).toFixed(2)} ms; ratio p50 ${(pct(ours, 50) / pct(prebuilt, 50)).toFixed(2)}, p99 ${(pct(ours, 99) / pct(prebuilt, 99)).toFixed(2)}`);
}
