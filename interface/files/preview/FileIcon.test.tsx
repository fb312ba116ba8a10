// @vitest-environment jsdom
import '../../kit/testing/dom';
import { afterEach, expect, it } from 'vitest';
import { cleanup, render, waitFor } from '@testing-library/react';
import { setPlatform, type PlatformObject } from '../../state/platform/platform';
import { FileIcon } from './FileIcon';

afterEach(() => cleanup());

const file = (name: string, mime?: string) => ({ name, kind: 'file' as const, mime });
const drawn = (node: Parameters<typeof FileIcon>[0]['node'], size?: number) => {
  const { container } = render(<FileIcon node={node} size={size} />);
  return container.firstElementChild!;
};

it.each([
  ['a folder, filled faintly', { name: 'Pläne', kind: 'folder' as const }, 'lucide-folder'],
  ['a PDF', file('Lageplan.PDF'), 'lucide-file-type'],
  ['a photo by its type alone', file('scan', 'image/heic'), 'lucide-file-image'],
  ['a workbook', file('Kosten.xlsx'), 'lucide-file-spreadsheet'],
  ['a letter', file('Angebot.docx'), 'lucide-file-pen'],
  ['a table of values', file('Punkte.csv'), 'lucide-file-digit'],
  ['a text', file('Notizen.txt'), 'lucide-file-text'],
  ['a drawing', file('Plan.dwg'), 'lucide-file-axis'],
  ['a point cloud', file('Scan.e57'), 'lucide-file-box'],
  ['an archive', file('Fotos.zip'), 'lucide-file-archive'],
  ['a data file', file('export.json'), 'lucide-file-code'],
  ['a mail', file('Anfrage.eml'), 'lucide-mail'],
  ['anything else', file('Modell.ifc'), 'lucide-file'],
])('%s gets the icon of its kind where the system names no program', async (_what, node, icon) => {
  setPlatform({ files: {} } as unknown as PlatformObject);
  const el = drawn(node);
  expect(el.tagName.toLowerCase()).toBe('svg');
  expect([...el.classList].some((c) => c === icon || (icon !== 'lucide-file' && c.startsWith(icon)))).toBe(true);
  if (node.kind === 'folder') expect(el.getAttribute('fill-opacity')).toBe('0.18');
});

it("takes the system's icon at list sizes, naming the program when asked, and the kind's icon above them", async () => {
  setPlatform({ files: { typeInfo: async () => [{ ext: 'rvt', typeName: 'Revit-Projekt', typeIcon: 'aWNvbg==', appName: 'Revit' }] } } as unknown as PlatformObject);
  const { container } = render(<FileIcon node={file('Haus.rvt')} opensWith />);
  await waitFor(() => expect(container.querySelector('img')).not.toBeNull());
  const img = container.querySelector('img')!;
  expect(img.getAttribute('src')).toBe('data:image/png;base64,aWNvbg==');
  expect(img.getAttribute('title')).toMatch(/Revit/);
  expect(drawn(file('Haus.rvt'), 48).tagName.toLowerCase()).toBe('svg');
});
