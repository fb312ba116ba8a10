// @vitest-environment jsdom
import '../../kit/testing/dom';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { setLanguage } from '../../shell/lang';
import AboutDialog from './AboutDialog';
import { forgetLicenses, matchPackages, type LicenseList, type LicensePackage } from './licenses';

const pkg = (n: string, l: string, extra: Partial<LicensePackage> = {}): LicensePackage => ({ n, v: '1.0.0', l, s: 'npm', t: [], ...extra });

const LIST: LicenseList = {
  fingerprint: 'f',
  packages: [
    pkg('react', 'MIT', { t: [0], r: 'https://react.dev', src: 'https://github.com/facebook/react' }),
    pkg('Smith-tools', 'ISC'),
    pkg('libgtk-3-0', 'LGPL-2+', { s: 'debian' }),
    pkg('dompurify', '(MPL-2.0 OR Apache-2.0)'),
  ],
  texts: ['MIT License – the full text'],
};

beforeAll(() => setLanguage('en'));
afterEach(() => {
  forgetLicenses();
  vi.unstubAllGlobals();
});

describe('licence search', () => {
  it.each([
    ['mit', ['react', 'Smith-tools']],
    ['MIT', ['react', 'Smith-tools']],
    ['  apache ', ['dompurify']],
    ['', ['react', 'Smith-tools', 'libgtk-3-0', 'dompurify']],
    ['nothing', []],
  ])('"%s"', (query, names) => {
    expect(matchPackages(LIST.packages, query).map((p) => p.n)).toEqual(names);
  });
});

describe('about dialog', () => {
  it('shows the licences on request, filters them, opens a row; a failed load is tried again next time', async () => {
    const answers = [new Response('nope', { status: 500 }), new Response(JSON.stringify(LIST))];
    const fetcher = vi.fn(async () => answers.shift()!);
    vi.stubGlobal('fetch', fetcher);
    const user = userEvent.setup();
    const first = render(<AboutDialog onClose={() => {}} />);
    expect(screen.getByRole('heading', { name: 'Third-party licenses' })).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Show' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('Licenses not loaded: HTTP 500'));
    first.unmount();

    render(<AboutDialog onClose={() => {}} />);
    await user.click(screen.getByRole('button', { name: 'Show' }));
    const search = await screen.findByRole('searchbox', { name: 'Search packages' });
    expect(screen.getByText('4 packages')).toBeTruthy();
    await user.type(search, 'mit');
    expect(screen.getByText('2 packages')).toBeTruthy();
    const row = screen.getByRole('button', { name: /react/ });
    expect(row.getAttribute('aria-expanded')).toBe('false');
    await user.click(row);
    expect(row.getAttribute('aria-expanded')).toBe('true');
    expect(screen.getByText('MIT License – the full text')).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Project page' }).getAttribute('href')).toBe('https://react.dev');
    expect(screen.getByRole('link', { name: 'Source code' })).toBeTruthy();
    await user.clear(search);
    await user.type(search, 'zzz');
    expect(screen.getByText('No package found.')).toBeTruthy();
    expect(screen.getByText('0 packages')).toBeTruthy();
    expect(fetcher).toHaveBeenCalledTimes(2);
  });
});
