// The entry module of every window. It paints the window's frame from the page's own markup, and
// only then loads the start (start.tsx): the start with its rendering library is one long task
// to fetch and evaluate, and the frame would otherwise wait for it.
import './accountPrefsSetup';
import { registerKitMessages } from '../kit/messages';
import { registerLayoutMessages } from '../layout/messages';
import { appLog, errorText, installAppLog } from './applog';
import { inHost, ownWindow } from './page';
import { paintFrame } from './paintFrame';
import { installTheme } from './theme';
import './styles.css';
// The frame's own rules: the window's first frame is drawn before the application module loads.
import '../layout/layout.css';

installTheme();
registerKitMessages();
registerLayoutMessages();

void paintFrame(document.getElementById('root'), { inHost, ownWindow })
  .then(() => import('./start'))
  .catch((e: unknown) => {
    // Without the start nothing else can show the failure; the log at least keeps it.
    installAppLog();
    appLog('error', 'start', errorText(e));
  });
