// The guide for IT as a paper-like card beside the sign-in panels, so the
// person sees what their IT will get. Screen readers skip it: the panel
// beside it says the same in its own words.
import { t } from '../shell/lang';
import type { ItGuide } from './itGuide';

export function GuidePreview({ guide }: { guide: ItGuide }) {
  return (
    <figure className="gp-card" aria-hidden="true" data-guide-preview="">
      <figcaption className="gp-caption">{t('connect.preview')}</figcaption>
      <div className="gp-paper">
        <div className="gp-product">drov:anta Zivevuve</div>
        <div className="gp-title">{guide.title}</div>
        <p className="gp-intro">{guide.intro}</p>
        <ol className="gp-sections">
          {guide.sections.map((s, i) => (
            <li key={i}>
              <span className="gp-num">{i + 1}</span>
              <div className="gp-section">
                <div className="gp-section-title">{s.title}</div>
                <ul>
                  {s.lines.map((line, k) => (
                    <li key={k}>{line}</li>
                  ))}
                </ul>
                {s.code?.length ? <pre className="gp-code">{s.code.join('\n')}</pre> : null}
              </div>
            </li>
          ))}
        </ol>
      </div>
    </figure>
  );
}
