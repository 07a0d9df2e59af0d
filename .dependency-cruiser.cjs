// Import rules of the whole workspace, checked by `npm run deps` in the test command: no import
// circle anywhere (type-only imports count), the game rules stand alone, the service and the
// content generators never reach into the client, and inside the client lower layers never
// import the operations of upper ones (they get callbacks from the page start instead).
const UPPER_THAN_SYSTEM = '^client/(surface|interior|hud|admin)/';
// Records of other subsystems that the view and core may read; operations stay out of reach.
const SHARED_RECORDS = '^client/(surface|interior|hud|admin)/state\\.ts$';
// The page start: the only client modules that may import every layer; nothing imports them.
const PAGE_START = '^client/core/(main|session|surfaceEntry|wiring|adminTools)\\.ts$';

module.exports = {
  forbidden: [
    {
      name: 'no-circular',
      severity: 'error',
      comment: 'An import circle: split the shared part out, or hand the call down as a callback.',
      from: {},
      to: { circular: true },
    },
    {
      name: 'rules-stand-alone',
      severity: 'error',
      comment: 'The game rules are pure TypeScript: no client, service, DOM, three.js or Node import.',
      from: { path: '^rules/src/' },
      to: { pathNot: '^rules/src/' },
    },
    {
      name: 'no-client-from-service-or-content',
      severity: 'error',
      comment: 'The service and the content generators take shared rules from rules/, never from client/.',
      from: { path: '^(service|content)/' },
      to: { path: '^client/' },
    },
    {
      name: 'core-below-everything',
      severity: 'error',
      comment: 'Client core is imported by all and imports no subsystem (except the page start).',
      from: { path: '^client/core/', pathNot: PAGE_START },
      to: { path: '^client/(system|surface|interior|hud|admin)/' },
    },
    {
      name: 'system-below-subsystems',
      severity: 'error',
      comment: 'The star-system view reaches the subsystems drawn on it only through its hooks.',
      from: { path: '^client/system/' },
      to: { path: UPPER_THAN_SYSTEM, pathNot: SHARED_RECORDS },
    },
    {
      name: 'surface-below-interior-and-admin',
      severity: 'error',
      comment: 'The surface opens the interior editor and the admin gizmo through the hooks the page start gives it.',
      from: { path: '^client/surface/' },
      to: { path: '^client/(interior|admin)/', pathNot: SHARED_RECORDS },
    },
    {
      name: 'hud-reads-records-only',
      severity: 'error',
      comment: 'The HUD reads the surface, interior and admin records; their operations reach it as callbacks.',
      from: { path: '^client/hud/' },
      to: { path: '^client/(surface|interior|admin)/', pathNot: SHARED_RECORDS },
    },
    {
      name: 'admin-on-top',
      severity: 'error',
      comment: 'Only the page start reaches the admin tools; they reach everything below them.',
      from: { path: '^client/(system|surface|interior|hud)/' },
      to: { path: '^client/admin/', pathNot: SHARED_RECORDS },
    },
    {
      name: 'page-start-imported-by-none',
      severity: 'error',
      comment: 'Only the page start itself (and tests) may import the page start.',
      from: { pathNot: `${PAGE_START}|^client/test/` },
      to: { path: PAGE_START },
    },
  ],
  options: {
    doNotFollow: { path: 'node_modules' },
    exclude: { path: '(^|/)(node_modules|dist|build)/' },
    tsPreCompilationDeps: true,
    enhancedResolveOptions: { exportsFields: ['exports'], conditionNames: ['import', 'require', 'node', 'default'], extensions: ['.ts', '.js', '.json'] },
    moduleSystems: ['es6', 'cjs'],
  },
};
