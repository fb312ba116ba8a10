// The entry module of every window. The page's classic script (firstFrame.ts) has painted the
// window's frame before this module runs; the module waits for that paint, or draws the frame
// itself when the script drew none, and only then loads the start (start.tsx). It holds nothing
// else: it runs before the page's first rendering, and every line evaluated here would hold
// that rendering back.
import { firstFrame } from './firstFrameMark';
import { holdEarlyKeys } from './earlyKeys';
import './styles.css';
// The frame's own rules: the window's first frame is drawn before the application module loads.
import '../layout/layout.css';

// Mod K and Mod / pressed before the program is ready are kept and run once it is.
holdEarlyKeys();
const drawn = firstFrame();
void (drawn ? drawn.painted : import('./paintEntry').then((m) => m.paintEntryFrame()))
  .then(() => import('./start'))
  .catch(async (e: unknown) => {
    // Without the start nothing else can show the failure; the log at least keeps it.
    const log = await import('./applog');
    log.installAppLog();
    log.appLog('error', 'start', log.errorText(e));
  });
