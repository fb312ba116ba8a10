// The application's root until the layout lands: the product heading and
// the routed place and tab, shown plainly.
import { useEffect, useState } from 'react';
import { t, useLang } from './lang';
import { TAB_LABELS, usePlace } from './navigation';

export function App() {
  useLang();
  const place = usePlace();
  const [ready, setReady] = useState(false);
  useEffect(() => setReady(true), []);
  const where = place.projectId !== null ? `${t('common.projects')}: ${place.projectId}` : place.scope;
  return (
    <main className="dv-app" data-target={__DROVANTA_TARGET__}>
      <h1>drov:anta Zivevuve</h1>
      <p className="dv-place" data-scope={place.scope} data-project={place.projectId ?? ''} data-tab={place.tab}>
        {where} · {TAB_LABELS[place.tab] ?? place.tab}
      </p>
      {ready && <div id="app-ready" data-ready="true" hidden />}
    </main>
  );
}
