// The plain-text error report that the fault screen copies and the log bundle names.
import { errorText, recentLog } from './applog';

export type FaultPlace = 'start' | 'wurzel' | 'webview' | (string & {});

const REPORT_LOG_LINES = 60;
const STACK_LINES = 16;

/** The first 16 lines of a React component stack (which begins with a line feed). */
export function componentLines(stack: string | null | undefined): string[] {
  if (!stack) return [];
  return stack.replace(/^\n+/, '').split('\n').slice(0, STACK_LINES);
}

export function errorReport(
  place: FaultPlace,
  error: unknown,
  componentStack?: string | null,
  now: Date = new Date(),
  userAgent: string = typeof navigator !== 'undefined' ? navigator.userAgent : '',
): string {
  const stack = componentLines(componentStack);
  return [
    `drov:anta Zivevuve – Fehlerbericht ${now.toISOString()}`,
    `Ort: ${place}`,
    `Browser: ${userAgent}`,
    '',
    errorText(error),
    stack.length ? `\nKomponenten:\n${stack.join('\n')}` : '',
    '',
    'Protokoll (diese Sitzung):',
    ...recentLog().slice(-REPORT_LOG_LINES),
  ].join('\n');
}

/** The message alone of an error object, else the value's text. */
export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (error && typeof error === 'object' && typeof (error as Error).message === 'string') return (error as Error).message;
  return String(error);
}
