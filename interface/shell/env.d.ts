/** Which build this is: "desktop" (embedded in the executable) or "web". */
declare const __DROVANTA_TARGET__: 'desktop' | 'web';
