// The DXF reader's modules, imported one by one (it ships no types).
declare module 'dxf/lib/parseString.js';
declare module 'dxf/lib/denormalise.js';
declare module 'dxf/lib/entityToPolyline.js';
declare module 'dxf/lib/applyTransforms.js';
declare module 'dxf/lib/util/colors.js';
