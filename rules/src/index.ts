export * from './angles';
export * from './chain';
export * from './errors';
export * from './facilities';
export * from './hotspots';
export * from './research';
export * from './seeded';
