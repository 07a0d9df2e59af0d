import { defineConfig, type Plugin } from 'vite';
import { copyFileSync, mkdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';

const require = createRequire(import.meta.url);
const DRACO_FILES = ['draco_wasm_wrapper.js', 'draco_decoder.wasm', 'draco_decoder.js'];

// The Draco decoder comes from the three package at build time and is never committed.
function dracoDecoder(): Plugin {
  const dracoDir = join(dirname(require.resolve('three')), '../examples/jsm/libs/draco');
  let outDir = '';
  return {
    name: 'vexmoor-draco',
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir);
    },
    configureServer(server) {
      server.middlewares.use('/draco/', (req, res, next) => {
        const name = (req.url ?? '').replace(/^\//, '').split('?')[0];
        if (!DRACO_FILES.includes(name)) return next();
        res.setHeader('Content-Type', name.endsWith('.wasm') ? 'application/wasm' : 'text/javascript');
        res.end(readFileSync(join(dracoDir, name)));
      });
    },
    writeBundle() {
      mkdirSync(join(outDir, 'draco'), { recursive: true });
      for (const f of DRACO_FILES) copyFileSync(join(dracoDir, f), join(outDir, 'draco', f));
    },
  };
}

// three's Draco loader names its own bundled copies of the decoder as default paths; the client
// always sets the decoder path to /draco/, so those copies would only bloat the build.
function dropBundledDracoCopies(): Plugin {
  return {
    name: 'vexmoor-drop-bundled-draco',
    enforce: 'pre',
    transform(code, id) {
      if (!id.replace(/\\/g, '/').endsWith('loaders/DRACOLoader.js')) return null;
      const out = code.replace(/new URL\(\s*'\.\.\/libs\/draco\/[^']*',\s*import\.meta\.url\s*\)\.toString\(\)/g, "''");
      return out === code ? null : { code: out, map: null };
    },
  };
}

// The faces the sign-in screen draws with (its text, its labels and buttons, its title). The
// style sheet names them, so the page would ask for them only once the sign-in screen is laid
// out, after the script has run; asked for beside the script, they have arrived by then and the
// first frame is drawn in them. A face no longer in the build fails it, so the list cannot go stale.
const SIGN_IN_FACES = ['rajdhani-latin-400-normal', 'chakra-petch-latin-400-normal', 'chakra-petch-latin-700-normal'];

function preloadSignInFaces(): Plugin {
  return {
    name: 'vexmoor-preload-sign-in-faces',
    transformIndexHtml: {
      order: 'post',
      handler(_html, ctx) {
        if (!ctx.bundle) return; // the development server serves the faces as they are asked for
        const files = Object.values(ctx.bundle).map((o) => o.fileName);
        return SIGN_IN_FACES.map((face) => {
          const file = files.find((f) => new RegExp(`(^|/)${face}-[^/]*\\.woff2$`).test(f));
          if (!file) throw new Error(`the sign-in face ${face} is not in the build (client/style/fonts.css)`);
          return {
            tag: 'link',
            attrs: { rel: 'preload', as: 'font', type: 'font/woff2', crossorigin: '', href: `/${file}` },
            injectTo: 'head' as const,
          };
        });
      },
    },
  };
}

// `vite build` makes the release build the host embeds (../dist); `vite build --mode test`
// makes the test build (../build/client-test), the only one that carries the debug handle.
export default defineConfig(({ mode }) => ({
  root: __dirname,
  publicDir: resolve(__dirname, '../content/public'),
  define: {
    __VX_TEST_BUILD__: JSON.stringify(mode === 'test'),
  },
  plugins: [dropBundledDracoCopies(), dracoDecoder(), preloadSignInFaces()],
  server: { port: 5173, strictPort: true },
  build: {
    outDir: mode === 'test' ? resolve(__dirname, '../build/client-test') : resolve(__dirname, '../dist'),
    emptyOutDir: true,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 4096,
    sourcemap: mode === 'test',
  },
  test: {
    // Worker threads start faster than processes, and the run may use both cores of the test
    // machines (vitest keeps one free by default): 80 s became 40 s. Each file still gets its
    // own module registry and window.
    pool: 'threads',
    maxWorkers: 2,
    // A window for the files that need one; the files without a DOM say `@vitest-environment node`
    // at their top and skip the second or so a window costs to set up.
    environment: 'happy-dom',
    include: ['test/**/*.test.ts'],
    setupFiles: ['test/setup.ts'],
  },
}));
