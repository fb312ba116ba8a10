// The product mark: three stacked bars on a dark rounded square.
export const PRODUCT_MARK = (
  <svg viewBox="0 0 256 256" role="img" aria-hidden="true" focusable="false" className="dv-mark">
    <rect width="256" height="256" rx="56" fill="#161614" />
    <rect x="62" y="66" width="140" height="30" rx="9" fill="#050504" />
    <rect x="54" y="58" width="140" height="30" rx="9" fill="#efe8d8" />
    <rect x="62" y="118" width="140" height="30" rx="9" fill="#050504" />
    <rect x="54" y="110" width="140" height="30" rx="9" fill="#8cb4f5" />
    <rect x="62" y="170" width="100" height="30" rx="9" fill="#050504" />
    <rect x="54" y="162" width="100" height="30" rx="9" fill="#efe8d8" />
  </svg>
);
