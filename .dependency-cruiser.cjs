// Import rules of the whole workspace, checked by `npm run deps` in the test command: no import
// circle anywhere (type-only imports count), the game rules stand alone, the service and the
// content generators never reach into the client, and inside the client lower layers never
// import the operations of upper ones (they get callbacks from the page start instead).
// Client layers, bottom to top: core, system, hud, surface, interior, admin, app.
// Records of other subsystems that lower layers may read; operations stay out of reach.
const SHARED_RECORDS = '^client/(surface|interior|hud|admin)/state\\.ts$';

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
      comment: 'Client core is imported by all and imports no other client folder.',
      from: { path: '^client/core/' },
      to: { path: '^client/(system|hud|surface|interior|admin|app)/' },
    },
    {
      name: 'system-above-core-only',
      severity: 'error',
      comment: 'The star-system view reaches the layers drawn on it only through its hooks.',
      from: { path: '^client/system/' },
      to: { path: '^client/(hud|surface|interior|admin|app)/', pathNot: SHARED_RECORDS },
    },
    {
      name: 'hud-reads-records-only',
      severity: 'error',
      comment: 'The HUD reads the surface, interior and admin records; their operations reach it as callbacks.',
      from: { path: '^client/hud/' },
      to: { path: '^client/(surface|interior|admin|app)/', pathNot: SHARED_RECORDS },
    },
    {
      name: 'surface-below-interior-and-admin',
      severity: 'error',
      comment: 'The surface opens the interior editor and the admin gizmo through the hooks the page start gives it.',
      from: { path: '^client/surface/' },
      to: { path: '^client/(interior|admin|app)/', pathNot: SHARED_RECORDS },
    },
    {
      name: 'interior-below-admin',
      severity: 'error',
      comment: 'The interior editor reaches the admin tools and the page start only through callbacks.',
      from: { path: '^client/interior/' },
      to: { path: '^client/(admin|app)/', pathNot: SHARED_RECORDS },
    },
    {
      name: 'admin-below-app',
      severity: 'error',
      comment: 'The admin tools reach everything below them, never the page start.',
      from: { path: '^client/admin/' },
      to: { path: '^client/app/' },
    },
    {
      name: 'app-imported-by-none',
      severity: 'error',
      comment: 'The page start sits on top: only itself (and tests) may import it.',
      from: { path: '^client/', pathNot: '^client/(app|test)/' },
      to: { path: '^client/app/' },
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
