import { StrictMode, useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';

function Shell() {
  const [ready, setReady] = useState(false);
  useEffect(() => setReady(true), []);
  return (
    <main id="app-ready-root" data-target={__DROVANTA_TARGET__}>
      <h1>drov:anta Zivevuve</h1>
      {ready && <div id="app-ready" data-ready="true" hidden />}
    </main>
  );
}

const container = document.getElementById('root');
if (container) {
  createRoot(container).render(
    <StrictMode>
      <Shell />
    </StrictMode>,
  );
}
