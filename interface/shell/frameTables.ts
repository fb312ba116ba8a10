// The side tables the frame's texts come from, and the keys the page's classic script asks them
// for. That script's build keeps only these keys (vite.config.ts): the tables are many times the
// size of the frame's few words, and the script runs before the page's first rendering.
import { kitDe } from '../kit/messages.de';
import { kitEn } from '../kit/messages.en';
import { layoutDe } from '../layout/messages.de';
import { layoutEn } from '../layout/messages.en';
import type { Lang, MessageTable } from './i18n';

export const FRAME_TEXT_KEYS = [
  'shell.window',
  'shell.minimize',
  'shell.maximize',
  'common.close',
  'shell.projectSidebar',
  'common.content',
] as const;

export const FRAME_TABLES: Record<Lang, MessageTable[]> = { de: [layoutDe, kitDe], en: [layoutEn, kitEn] };
