// The width below which the interface lays itself out for phones; without the rendering library,
// so that the page's first frame can ask it too.
export const NARROW_QUERY = '(max-width: 760px)';
