// The contents section under the list: the host's full-text hits for the query, or why there are none.
import { getState } from '../../state/core/store';
import { t } from '../../shell/lang';
import { type FilesLocation } from './location';
import { nodeAtRel, type ContentResult } from './fileindex';

export function ContentsSection({ contents, go }: { contents: ContentResult; go: (next: FilesLocation, options?: { select?: string | null }) => void }) {
  return (
    <section className="fv-contents" aria-label={t('suche.inContents')}>
      <h3>
        {t('suche.inContents')} {contents.off ? '' : `${contents.total}${contents.capped ? '+' : ''}`}
      </h3>
      {contents.off ? (
        <p className="is-dim">{t('suche.indexOff')}</p>
      ) : contents.loading && !contents.hits.length ? (
        <p className="is-dim">{t('suche.searching')}</p>
      ) : !contents.hits.length ? (
        <p className="is-dim">{t('suche.noContents')}</p>
      ) : (
        <ul>
          {contents.hits.slice(0, 8).map((h) => (
            <li key={`${h.rootId}|${h.rel}`}>
              <button
                type="button"
                onClick={() => {
                  const node = nodeAtRel(getState(), h.rootId, h.rel);
                  if (node) go({ kind: 'folder', rootId: node.rootId, folderId: node.parentId }, { select: node.id });
                }}
              >
                {h.name}
              </button>
              <span className="is-dim">{h.spot}</span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
