// The DXF reader's modules, imported one by one (it ships no types).
declare module 'dxf/lib/parseString.js';
declare module 'dxf/lib/denormalise.js';
declare module 'dxf/lib/entityToPolyline.js';
declare module 'dxf/lib/applyTransforms.js';
declare module 'dxf/lib/util/colors.js';
declare module 'dxf/lib/handlers/header.js';
declare module 'dxf/lib/handlers/tables.js';
declare module 'dxf/lib/handlers/blocks.js';
declare module 'dxf/lib/handlers/entities.js';
declare module 'dxf/lib/handlers/objects.js';
declare module 'dxf/lib/handlers/entity/*';
