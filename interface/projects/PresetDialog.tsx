// Applying a company preset: the built-in presets or one read from a file,
// the changes it would bring grouped by area, and one labelled change for the
// chosen ones. A preset with a bad field is refused whole with its reasons.
import { useEffect, useMemo, useRef, useState } from 'react';
import { Building2, FileUp } from 'lucide-react';
import { Button, DialogFrame, IconGlyph, Tag } from '../kit/primitives';
import { openExternal, toast } from '../kit/shellLinks';
import { mutate, useSelect } from '../state/core/store';
import { isSteward } from '../state/domain/setup/rights';
import { applyPreset, parsePreset, presetChanges, type CompanyPreset, type PresetChange } from '../content/presets/companyPresets';
import { presetProblems, type PresetProblem } from '../content/presets/presetCheck';
import { BUILT_IN_PRESETS } from '../content/presets';
import { t, useLang } from '../shell/lang';
import { registerProjectsMessages } from './messages';
import { LabeledCheck } from './widgets';
import './projects.css';

registerProjectsMessages();

const AREAS: [string, PresetChange['area'][]][] = [
  ['status.workflow', ['workflow', 'kindLabels']],
  ['common.templates', ['template']],
  ['presets.areaSetup', ['setup']],
  ['presets.areaModules', ['modules', 'behavior']],
  ['presets.areaCategories', ['category']],
];

type Loaded = { preset: CompanyPreset; problems: PresetProblem[] } | { failed: string } | 'loading' | null;

/** A preset file's text read and checked; the reasons when it is no preset or a field is wrong. */
export function readPresetFile(text: string): { preset: CompanyPreset; problems: PresetProblem[] } | { failed: string } {
  const preset = parsePreset(text);
  if (!preset) return { failed: t('presets.notAPreset') };
  return { preset, problems: presetProblems(preset) };
}

export default function PresetDialog({ onClose }: { request?: unknown; onClose: () => void }) {
  useLang();
  const s = useSelect((x) => x, Object.is);
  const [loaded, setLoaded] = useState<Loaded>(null);
  const [chosen, setChosen] = useState<Set<string> | null>(null);
  const ticket = useRef(0);
  const file = useRef<HTMLInputElement>(null);
  const applied = new Set(((s.setup?.presets as { id: string }[] | undefined) ?? []).map((x) => x.id));
  const me = s.people.find((x) => x.id === s.me);
  const steward = isSteward(me, s);
  const ok = loaded && typeof loaded === 'object' && 'preset' in loaded && !loaded.problems.length ? loaded.preset : null;
  const changes = useMemo(() => (ok ? presetChanges(s, ok) : []), [s, ok]);
  useEffect(() => setChosen(null), [ok]);
  const checked = chosen ?? new Set(changes.filter((c) => c.status === 'new').map((c) => c.key));
  const count = changes.filter((c) => c.status === 'new' && checked.has(c.key)).length;

  const choose = (load: () => Promise<CompanyPreset>) => {
    const mine = ++ticket.current;
    setLoaded('loading');
    load().then(
      (preset) => mine === ticket.current && setLoaded({ preset, problems: presetProblems(preset) }),
      () => {},
    );
  };
  const apply = () => {
    if (!ok) return;
    let n = 0;
    mutate(t('presets.applied', { name: ok.name }), (d) => {
      n = applyPreset(d, ok, [...checked]);
    });
    onClose();
    toast(t('presets.appliedToast', { name: ok.name, count: n }));
  };

  const list = (
    <>
      <ul className="pr-list">
        {BUILT_IN_PRESETS.map((b) => (
          <li key={b.id}>
            <button type="button" className="pr-item" onClick={() => choose(b.load)}>
              <IconGlyph name={b.icon} size={18} />
              <span className="pr-text"><strong>{b.name}</strong><span className="pv-muted">{b.description}</span></span>
              {applied.has(b.id) && <Tag color="green">{t('presets.alreadyApplied')}</Tag>}
            </button>
          </li>
        ))}
      </ul>
      <input
        ref={file}
        type="file"
        accept=".json,application/json"
        hidden
        aria-label={t('presets.fromFile')}
        data-testid="preset-file"
        onChange={async (e) => {
          const f = e.target.files?.[0];
          e.target.value = '';
          if (!f) return;
          ticket.current += 1;
          setLoaded(readPresetFile(await f.text()));
        }}
      />
      <Button icon={<FileUp size={14} />} onClick={() => file.current?.click()}>{t('presets.fromFile')}</Button>
    </>
  );

  let body;
  if (loaded === null) body = list;
  else if (loaded === 'loading') body = <p className="pv-muted">…</p>;
  else if ('failed' in loaded) body = <div className="pr-refused" role="alert"><strong>{t('presets.refused')}</strong><p>{loaded.failed}</p></div>;
  else if (loaded.problems.length) {
    body = (
      <div className="pr-refused" role="alert">
        <strong>{t('presets.refused')}</strong>
        <ul>{loaded.problems.map((x, i) => <li key={i}>{x.text}</li>)}</ul>
      </div>
    );
  } else {
    body = (
      <div className="pr-changes">
        {AREAS.map(([label, areas]) => {
          const rows = changes.filter((c) => areas.includes(c.area));
          if (!rows.length) return null;
          return (
            <section key={label} aria-label={t(label)}>
              <h3 className="np-sub">{t(label)}</h3>
              {rows.map((c) => (
                <div key={c.key} className="pr-change">
                  {c.status === 'new' ? (
                    <LabeledCheck checked={checked.has(c.key)} label={c.label} onChange={(on) => {
                      const next = new Set(checked);
                      if (on) next.add(c.key);
                      else next.delete(c.key);
                      setChosen(next);
                    }} />
                  ) : <span>{c.label}</span>}
                  <span className="pv-muted pv-ellipsis">{c.detail}</span>
                  {c.status === 'kept' && <Tag>{t('presets.kept')}</Tag>}
                  {c.status === 'external' && <Tag color="orange">{t('presets.inOutlook')}</Tag>}
                </div>
              ))}
            </section>
          );
        })}
        {changes.some((c) => c.status === 'external') && (
          <Button variant="ghost" onClick={() => openExternal('https://outlook.office.com/mail/options/mail/categories')}>{t('presets.openCategories')}</Button>
        )}
      </div>
    );
  }
  return (
    <DialogFrame
      title={ok ? ok.name : t('presets.title')}
      icon={ok?.icon ? <IconGlyph name={ok.icon} size={18} /> : <Building2 size={18} />}
      width={640}
      onClose={onClose}
      footer={
        <>
          {loaded !== null && <Button variant="ghost" onClick={() => { ticket.current += 1; setLoaded(null); }}>{t('common.back')}</Button>}
          <span className="pv-grow" />
          {ok && <Button variant="primary" disabled={!count || !steward} onClick={apply}>{t('presets.applyCount', { count })}</Button>}
        </>
      }
    >
      {body}
    </DialogFrame>
  );
}
