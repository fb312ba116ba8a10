// The documents the New menu makes, in the order it lists them.
import type { FileContent } from '../../state/core/records';
import { t } from '../../shell/lang';

export type NewKind = 'text' | 'csv' | 'word' | 'excel';
export const NEW_KIND_ORDER: readonly NewKind[] = ['text', 'csv', 'word', 'excel'];

/** The documents the New menu makes: their label, their name, and what they start with. */
export const NEW_KINDS: Record<NewKind, { label: string; name: string; content: () => FileContent }> = {
  text: { label: 'files.textDocument', name: 'files.newTextDocumentTxt', content: () => ({ type: 'text', text: '' }) },
  csv: { label: 'files.csvSpreadsheet', name: 'files.newSpreadsheetCsv', content: () => ({ type: 'text', text: t('files.pointEastingNorthingHeight') }) },
  word: { label: 'files.wordDocument', name: 'files.newWordDocumentDocx', content: () => ({ type: 'generated', preview: 'doc', seed: 0, title: t('files.newWordDocument') }) },
  excel: { label: 'files.excelWorkbook', name: 'files.newExcelWorkbookXlsx', content: () => ({ type: 'generated', preview: 'sheet', seed: 0, title: t('files.newWorkbook') }) },
};
