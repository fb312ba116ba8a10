// Types of the setup key check, for the unit test that uses its list.
export declare const EXPECTED: string[];
export declare const TOTALS: Record<string, number>;
export declare function compare(label: string, keys: readonly string[]): string[];
