// The licence list among the interface's assets, loaded once per page; a failed load is tried
// again the next time it is asked for.

export interface LicensePackage {
  n: string;
  v: string;
  l: string;
  s: string;
  t: number[];
  r?: string;
  src?: string;
}

export interface LicenseList {
  fingerprint: string;
  packages: LicensePackage[];
  texts: string[];
}

let loading: Promise<LicenseList> | null = null;

export function loadLicenses(fetcher: typeof fetch = fetch): Promise<LicenseList> {
  if (!loading) {
    loading = (async () => {
      const answer = await fetcher('./third-party-licenses.json');
      if (!answer.ok) throw new Error(`HTTP ${answer.status}`);
      const list = (await answer.json()) as LicenseList;
      if (!list || !Array.isArray(list.packages) || !Array.isArray(list.texts)) throw new Error('third-party-licenses.json');
      return list;
    })();
    loading.catch(() => {
      loading = null;
    });
  }
  return loading;
}

/** The packages whose name or licence contains the query, ignoring case. */
export function matchPackages(packages: readonly LicensePackage[], query: string): LicensePackage[] {
  const q = query.trim().toLowerCase();
  if (!q) return [...packages];
  return packages.filter((p) => p.n.toLowerCase().includes(q) || p.l.toLowerCase().includes(q));
}

export function forgetLicenses(): void {
  loading = null;
}
