// The state search on the large demo set against its peer, a bare scan with indexOf over the
// same folded texts built beforehand, query by query and interleaved in one run; then 10 MB of
// text through decodeText/encodeText against TextDecoder/TextEncoder alone.
import { seedGross } from '../../../../content/seedGross';
import { setContentLang } from '../../../../content/demoKit';
import { foldText, searchWords } from '../../../core/format';
import { decodeText, encodeText } from '../../files/textCodec';
import { searchState, warmSearch } from '../stateSearch';

const ROUNDS = 40;
const QUERIES = [
  'angebot', 'rechnung', 'müller', 'schmidt', 'plan', 'pdf', 'baustelle', 'termin', 'statik', 'dach',
  'fenster', 'beton', 'protokoll', 'abnahme', 'mueller gmbh', 'lageplan 2026', 'heizung', 'elektro', 'brandschutz', 'fassade',
];
const pct = (a: number[], p: number) => [...a].sort((x, y) => x - y)[Math.min(a.length - 1, Math.floor((p / 100) * a.length))];

export async function run(): Promise<void> {
  setContentLang({ currentLang: () => 'de', withLang: (_l, fn) => fn(), sampleMap: () => 'none' });
  const state = seedGross(new Date(2026, 2, 11, 11, 0));
  await warmSearch(state);
  // The peer's folded texts, built once, in the same order and with the same fields.
  const lists: string[][] = [
    state.tasks.map((t) => foldText([t.title, t.notes].filter(Boolean).join('\u0000'))),
    state.mails.map((m) => foldText([m.subject, m.from.name, m.body].filter(Boolean).join('\u0000'))),
    state.files.map((f) => foldText(f.name)),
    state.contacts.map((c) => foldText([c.name, c.organization, c.address, ...c.emails].filter(Boolean).join('\u0000'))),
  ];
  const peerSearch = (query: string) => {
    const words = searchWords(query);
    let n = 0;
    for (const texts of lists) for (const t of texts) if (n < 60 && words.every((w) => t.includes(w))) n++;
    return n;
  };
  const ours: number[] = [];
  const peer: number[] = [];
  const worst = new Map<string, number>();
  for (let r = 0; r < ROUNDS; r++) {
    for (const q of QUERIES) {
      let t0 = performance.now();
      searchState(state, q);
      const d = performance.now() - t0;
      ours.push(d);
      worst.set(q, Math.max(worst.get(q) ?? 0, d));
      t0 = performance.now();
      peerSearch(q);
      peer.push(performance.now() - t0);
    }
  }
  const slowest = [...worst.entries()].sort((a, b) => b[1] - a[1])[0];
  console.log(`large set: ${state.tasks.length} tasks, ${state.mails.length} mails, ${state.files.length} files, ${state.contacts.length} contacts`);
  console.log(`searchState: p50 ${pct(ours, 50).toFixed(3)} ms, p99 ${pct(ours, 99).toFixed(3)} ms; slowest query "${slowest[0]}" ${slowest[1].toFixed(2)} ms`);
  console.log(`peer (indexOf over prebuilt folded texts): p50 ${pct(peer, 50).toFixed(3)} ms, p99 ${pct(peer, 99).toFixed(3)} ms`);
  console.log(`ratio p50 ${(pct(ours, 50) / pct(peer, 50)).toFixed(2)}, p99 ${(pct(ours, 99) / pct(peer, 99)).toFixed(2)} (goal: p99 ≤ 1.5, each query ≤ 16 ms)`);

  // 10 MB of mixed text, decoded and encoded as UTF-8 by the codec and by the platform alone.
  const text = 'Grüße aus der Baustelle – Protokoll Nr. 12\r\n'.repeat(Math.ceil(10_000_000 / 46)).slice(0, 10_000_000);
  const bytes = new TextEncoder().encode(text);
  const dec: number[] = [];
  const decPeer: number[] = [];
  const enc: number[] = [];
  const encPeer: number[] = [];
  for (let r = 0; r < 15; r++) {
    let t0 = performance.now();
    decodeText(bytes);
    dec.push(performance.now() - t0);
    t0 = performance.now();
    new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    decPeer.push(performance.now() - t0);
    t0 = performance.now();
    encodeText(text);
    enc.push(performance.now() - t0);
    t0 = performance.now();
    new TextEncoder().encode(text);
    encPeer.push(performance.now() - t0);
  }
  const speed = (a: number[], b: number[], p: number) => (pct(b, p) / pct(a, p)).toFixed(2);
  console.log(`decodeText 10 MB: p50 ${pct(dec, 50).toFixed(1)} ms, p99 ${pct(dec, 99).toFixed(1)} ms; TextDecoder p50 ${pct(decPeer, 50).toFixed(1)} ms, p99 ${pct(decPeer, 99).toFixed(1)} ms; speed ratio p50 ${speed(dec, decPeer, 50)}, p99 ${speed(dec, decPeer, 99)} (goal ≥ 0.8)`);
  console.log(`encodeText 10 MB: p50 ${pct(enc, 50).toFixed(1)} ms, p99 ${pct(enc, 99).toFixed(1)} ms; TextEncoder p50 ${pct(encPeer, 50).toFixed(1)} ms, p99 ${pct(encPeer, 99).toFixed(1)} ms; speed ratio p50 ${speed(enc, encPeer, 50)}, p99 ${speed(enc, encPeer, 99)} (goal ≥ 0.8)`);
}
