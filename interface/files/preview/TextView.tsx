// The text viewer: plain text and source code as they are, Markdown rendered
// (or as its source), delimited tables with their separator, and a sketch of
// point lists. Large files show their beginning and end.
import { useEffect, useMemo, useState } from 'react';
import { t } from '../../shell/lang';
import { renderMarkdown } from '../view/markdown';
import { codeLanguage } from './highlight';
import { previewExt } from './kinds';
import { usePreviewLoad } from './load';
import { memoPreview, nestedSource } from './source';
import { SEPARATORS, detectSeparator, looksLikePoints, parseDelimited, readText, type Separator, type TextRead } from './text';
import { NoPreview, PreviewLoading, VectorView, useFailWhen, type ViewerProps } from './viewers';
import { runInWorker } from './worker';

const SEPARATOR_LABEL: Record<Separator, string> = { ';': ';', ',': ',', '\t': 'Tab', '|': '|' };
const CELL_NUMBER = /^-?[\d.,]+$/;

function cutTip(read: TextRead): string | undefined {
  return read.skipped > 0 ? t('vorschau.textCut', { size: Math.max(1, Math.round(read.skipped / 1_000_000)) }) : undefined;
}

/**
 * The text as highlighted HTML, or null when it is shown as it is (plain, unknown, too long,
 * or the highlighter failed). `language` overrides the one the name gives.
 */
export function highlight(text: string, name: string, language = codeLanguage(text, previewExt(name))): Promise<string | null> {
  if (!language) return Promise.resolve(null);
  return runInWorker<string>({ task: 'highlight', text, language }, new Uint8Array(0)).catch(() => null);
}

// The text shows at once; its colours follow when the worker has highlighted it.
function Code({ text, name, language }: { text: string; name: string; language?: string }) {
  const [shown, setShown] = useState<{ text: string; html: string } | null>(null);
  useEffect(() => {
    let live = true;
    void highlight(text, name, language).then((html) => live && html !== null && setShown({ text, html }));
    return () => {
      live = false;
    };
  }, [text, name, language]);
  // The highlighter escapes every character of the text and adds only its own span elements.
  if (shown?.text === text) return <pre className="pv-code is-highlighted" tabIndex={0} dangerouslySetInnerHTML={{ __html: shown.html }} />;
  return (
    <pre className="pv-code" tabIndex={0}>
      {text}
    </pre>
  );
}

function Markdown({ text }: { text: string }) {
  const [html, setHtml] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void renderMarkdown(text).then((h) => live && setHtml(h));
    return () => {
      live = false;
    };
  }, [text]);
  if (html === null) return <PreviewLoading />;
  // The HTML is sanitised by renderMarkdown: no scripts, styles, forms, frames or remote images.
  return <div className="pv-markdown" dangerouslySetInnerHTML={{ __html: html }} />;
}

function Delimited({ text, name, full }: { text: string; name: string; full: boolean }) {
  const detected = useMemo(() => detectSeparator(text), [text]);
  const [sep, setSep] = useState<Separator>(detected);
  const rows = useMemo(() => parseDelimited(text, sep), [text, sep]);
  const points = useMemo(() => looksLikePoints(rows), [rows]);
  const [sketch, setSketch] = useState(false);
  const sketchSource = useMemo(
    () => (points ? nestedSource(`${name.replace(/\.[^.]*$/, '')}.koo`, new TextEncoder().encode(rows.map((r) => r.join(';')).join('\n')), { parentKey: `sketch|${name}|${sep}` }) : null),
    [points, rows, name, sep],
  );
  const [head, ...body] = rows;
  return (
    <div className="pv-delimited">
      <div className="pv-tools" role="toolbar" aria-label={name}>
        <label className="pv-sep">
          <span>{t('vorschau.separator')}</span>
          <select value={sep} onChange={(e) => setSep(e.target.value as Separator)} title={t('vorschau.separatorTip')}>
            {SEPARATORS.map((s) => (
              <option key={s} value={s} title={s === detected ? t('vorschau.separatorTip') : undefined}>
                {SEPARATOR_LABEL[s]}
              </option>
            ))}
          </select>
        </label>
        {points && (
          <button type="button" className="fv-btn" aria-pressed={sketch} onClick={() => setSketch((v) => !v)}>
            {t('vorschau.pointSketch')}
          </button>
        )}
      </div>
      {sketch && sketchSource ? (
        <VectorView source={sketchSource} kind="survey" full={full} fail={() => setSketch(false)} />
      ) : head ? (
        <div className="pv-table-box" tabIndex={0} role="region" aria-label={name}>
          <table className="pv-table">
            <thead>
              <tr>
                {head.map((c, i) => (
                  <th key={i} scope="col">
                    {c}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {body.map((r, i) => (
                <tr key={i}>
                  {r.map((c, j) => (
                    <td key={j} className={CELL_NUMBER.test(c.trim()) ? 'is-num' : undefined}>
                      {c}
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      ) : null}
    </div>
  );
}

/** Text already in memory, shown by its kind (Markdown only rendered). */
export function TextRead({ text, name, kind }: { text: string; name: string; kind: 'text' | 'markdown' | 'csv' }) {
  if (kind === 'markdown') return <Markdown text={text} />;
  if (kind === 'csv') return <Delimited text={text} name={name} full={false} />;
  return <Code text={text} name={name} />;
}

export default function TextView({ source, kind, full, fail }: ViewerProps) {
  const load = usePreviewLoad(`text|${source.key}`, () => memoPreview(`text|${source.key}`, () => readText(source)));
  const [rendered, setRendered] = useState(true);
  useFailWhen(load.state === 'error', fail);
  if (load.state === 'error') return <NoPreview name={source.name} />;
  if (load.state === 'loading') return <PreviewLoading />;
  const read = load.value;
  const tip = cutTip(read);
  const isMarkdown = kind === 'markdown' || previewExt(source.name) === 'md';
  return (
    <div className={`pv-text${full ? ' is-full' : ''}`} title={tip}>
      {tip && <p className="pv-caption">{tip}</p>}
      {isMarkdown && (
        <div className="pv-tools" role="radiogroup" aria-label={source.name}>
          <button type="button" className="fv-btn" role="radio" aria-checked={rendered} onClick={() => setRendered(true)}>
            {t('vorschau.rendered')}
          </button>
          <button type="button" className="fv-btn" role="radio" aria-checked={!rendered} onClick={() => setRendered(false)}>
            {t('vorschau.source')}
          </button>
        </div>
      )}
      {isMarkdown && rendered ? <Markdown text={read.text} /> : kind === 'csv' ? <Delimited text={read.text} name={source.name} full={full} /> : <Code text={read.text} name={source.name} language={isMarkdown ? 'markdown' : undefined} />}
    </div>
  );
}
