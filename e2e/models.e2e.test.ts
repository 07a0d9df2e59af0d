// Facility models in Chromium: the real model files through the Draco and meshopt decoders,
// shared loads, retry after a failure, the extractor's parts and its pose on a planet.
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import { useServiceAndBrowser, screenshotDir, consoleLines, debug, openClient, waitForDebug, withPage, type Page } from './harness';

const env = useServiceAndBrowser();


/** Runs `run` in a fresh page with the client loaded (no player signed in) and its model requests recorded. */
function withModelPage(run: (page: Page, requests: string[]) => Promise<void>): Promise<void> {
  return withPage(env.browser, async (page) => {
    const requests: string[] = [];
    page.on('request', (r) => {
      const path = new URL(r.url()).pathname;
      if (path.startsWith('/models/') || path.startsWith('/draco/')) requests.push(path);
    });
    await openClient(page, env.service.url);
    await waitForDebug(page, 'vx.models');
    await run(page, requests);
  });
}

interface TemplateSummary {
  ok: boolean;
  ms: number;
  meshes: number;
  triangles: number;
  centre: number[];
  size: number[];
  finite: boolean;
}

/** Loads one template in the page and describes it; `ms` is the time to load and decode. */
function loadTemplate(page: Page, name: string): Promise<TemplateSummary> {
  return debug<TemplateSummary>(page, `(async () => {
    const t0 = performance.now();
    const t = await vx.models.ensureSurfaceModelTemplate(${JSON.stringify(name)});
    const ms = performance.now() - t0;
    if (!t) return { ok: false, ms, meshes: 0, triangles: 0, centre: [], size: [], finite: false };
    let meshes = 0, triangles = 0, finite = true;
    let min = [Infinity, Infinity, Infinity], max = [-Infinity, -Infinity, -Infinity];
    t.updateMatrixWorld(true);
    t.traverse((n) => {
      if (!n.isMesh) return;
      meshes++;
      const g = n.geometry;
      triangles += (g.index ? g.index.count : g.attributes.position.count) / 3;
      const p = g.attributes.position;
      const v = n.position.clone();
      for (let i = 0; i < p.count; i++) {
        v.fromBufferAttribute(p, i).applyMatrix4(n.matrixWorld);
        if (!Number.isFinite(v.x + v.y + v.z)) finite = false;
        min = [Math.min(min[0], v.x), Math.min(min[1], v.y), Math.min(min[2], v.z)];
        max = [Math.max(max[0], v.x), Math.max(max[1], v.y), Math.max(max[2], v.z)];
      }
    });
    return { ok: true, ms, meshes, triangles, finite,
      centre: [0, 1, 2].map((i) => (min[i] + max[i]) / 2), size: [0, 1, 2].map((i) => max[i] - min[i]) };
  })()`);
}

describe('model templates from the real files', () => {
  test.each([
    // name, meshes (the parts that share a material are joined into one), files fetched, whether
    // the Draco decoder is needed (the drone uses meshopt)
    ['extractor', 4, ['BasePlatforme_v1.glb', 'Basereste_v1.glb', 'BaseLampes_v1.glb'], true],
    ['research', 1, ['lab.glb'], true],
    ['drone', 1, ['drone.glb'], false],
  ])('%s loads, decodes and is centred on its origin', async (name, meshes, files, draco) => {
    await withModelPage(async (page, requests) => {
      const t = await loadTemplate(page, name);
      console.log(`[models] ${name}: loaded and decoded in ${t.ms.toFixed(0)} ms, ${t.meshes} meshes, ${t.triangles} triangles`);
      expect(t.ok).toBe(true);
      expect(t.finite).toBe(true);
      expect(t.meshes).toBe(meshes);
      expect(t.triangles).toBeGreaterThan(100);
      for (const c of t.centre) expect(Math.abs(c)).toBeLessThan(1e-3);
      for (const s of t.size) expect(s).toBeGreaterThan(0.5);
      for (const f of files) expect(requests.filter((r) => r.endsWith('/' + f))).toHaveLength(1);
      if (draco) for (const d of ['/draco/draco_wasm_wrapper.js', '/draco/draco_decoder.wasm']) expect(requests).toContain(d);
      else expect(requests.filter((r) => r.startsWith('/draco/'))).toEqual([]);
      expect(consoleLines(page).filter((l) => l.includes('[surface]') || l.startsWith('pageerror'))).toEqual([]);
      // A second request is answered from the cache without fetching again.
      const again = await debug(page, `(async () => (await vx.models.ensureSurfaceModelTemplate(${JSON.stringify(name)})) === vx.models.surfaceModelTemplate(${JSON.stringify(name)}))()`);
      expect(again).toBe(true);
      expect(requests.filter((r) => r.startsWith('/models/'))).toHaveLength(files.length);
    });
  });

  test('two extractor requests before the first ends share one load of the three parts', async () => {
    await withModelPage(async (page, requests) => {
      const same = await debug(page, `(async () => {
        const a = vx.models.ensureSurfaceModelTemplate('extractor');
        const b = vx.models.ensureSurfaceModelTemplate('extractor');
        const inFlight = vx.models.modelTemplates.inFlight.has('extractor');
        const [ga, gb] = await Promise.all([a, b]);
        return { same: ga === gb && ga !== null, inFlight, loaded: vx.models.surfaceModelTemplate('extractor') === ga };
      })()`);
      expect(same).toEqual({ same: true, inFlight: true, loaded: true });
      expect(requests.filter((r) => r.startsWith('/models/facilities/extractor/')).sort()).toEqual([
        '/models/facilities/extractor/BaseLampes_v1.glb',
        '/models/facilities/extractor/BasePlatforme_v1.glb',
        '/models/facilities/extractor/Basereste_v1.glb',
      ]);
    });
  });

  test('a failed drone load yields null, is logged, and the next request loads it', async () => {
    await withModelPage(async (page, requests) => {
      let failures = 0;
      await page.route('**/models/drone.glb', async (route) => {
        if (failures++ === 0) await route.fulfill({ status: 500, body: 'down' });
        else await route.continue();
      });
      const first = await debug(page, `(async () => (await vx.models.ensureSurfaceModelTemplate('drone')) === null)()`);
      expect(first).toBe(true);
      expect(await debug(page, `vx.models.surfaceModelTemplate('drone') === null && !vx.models.modelTemplates.inFlight.has('drone')`)).toBe(true);
      expect(consoleLines(page).some((l) => l.startsWith('error: [surface] impossible de charger le modele drone'))).toBe(true);
      expect((await loadTemplate(page, 'drone')).ok).toBe(true);
      expect(requests.filter((r) => r === '/models/drone.glb')).toHaveLength(2);
    });
  });

  test('a broken extractor part is logged and the others still make the extractor', async () => {
    await withModelPage(async (page) => {
      await page.route('**/BaseLampes_v1.glb', (route) => route.fulfill({ status: 200, body: 'not a model' }));
      const parts = await debug(page, `(async () => {
        const t = await vx.models.ensureSurfaceModelTemplate('extractor');
        return t.children.map((c) => c.userData.extractorPart);
      })()`);
      expect(parts).toEqual(['plateforme', 'reste']);
      expect(consoleLines(page).some((l) => l.startsWith('error: [surface] impossible de charger /models/facilities/extractor/BaseLampes_v1.glb'))).toBe(true);
    });
  });

  test('an unknown template name yields null and is logged', async () => {
    await withModelPage(async (page) => {
      expect(await debug(page, `(async () => (await vx.models.ensureSurfaceModelTemplate('warehouse')) === null)()`)).toBe(true);
      expect(consoleLines(page).some((l) => l.startsWith('error: [surface] impossible de charger le modele warehouse'))).toBe(true);
    });
  });
});

describe('the extractor', () => {
  test('carries its part tags, two lit lamp meshes and unlit structure', async () => {
    await withModelPage(async (page) => {
      interface LampInfo { type: string; emissive: string }
      const info = await debug<{ children: string[]; untagged: string[]; lampMeshes: LampInfo[]; otherMaterials: string[] }>(page, `(async () => {
        const t = await vx.models.ensureSurfaceModelTemplate('extractor');
        const untagged = [];
        t.traverse((n) => { if (n !== t && !n.userData.extractorPart) untagged.push(n.name); });
        const lampMeshes = [];
        const otherMaterials = new Set();
        t.traverse((n) => {
          if (!n.isMesh) return;
          if (n.userData.extractorPart === 'lampes') lampMeshes.push({ type: n.material.type, emissive: n.material.emissive.getHexString() });
          else otherMaterials.add(n.material.type);
        });
        return { children: t.children.map((c) => c.userData.extractorPart), untagged, lampMeshes, otherMaterials: [...otherMaterials] };
      })()`);
      expect(info.children).toEqual(['plateforme', 'reste', 'lampes']);
      expect(info.untagged).toEqual([]);
      expect(info.lampMeshes).toHaveLength(2);
      for (const l of info.lampMeshes) expect(l.type).toBe('MeshStandardMaterial');
      const [red, blue] = info.lampMeshes.map((l) => [0, 2, 4].map((i) => parseInt(l.emissive.slice(i, i + 2), 16)));
      expect(red[0]).toBeGreaterThan(red[2]);
      expect(blue[2]).toBeGreaterThan(blue[0]);
      expect(info.otherMaterials).toEqual(['MeshBasicMaterial']);
    });
  });

  const places: [string, number, number][] = [
    ['north pole', 0, 0],
    ['south pole', Math.PI, 0],
    ['equator at theta 0', Math.PI / 2, 0],
    ['equator on the −Z side', Math.PI / 2, 4.7],
    ['northern mid latitude', 0.7, 2.2],
    ['southern mid latitude', 2.5, 5.9],
  ];

  test('posed anywhere on a sphere, poles included, its mast points outward', async () => {
    await withModelPage(async (page) => {
      interface PoseResult { name: string; dot: number; placed: number; top: number; foot: number }
      const results = await debug<PoseResult[]>(page, `(async () => {
        const t = await vx.models.ensureSurfaceModelTemplate('extractor');
        return ${JSON.stringify(places)}.map(([name, phi, theta]) => {
          const marker = t.clone(true);
          const centre = t.position.clone().set(5, -2, 3);
          vx.models.applyExtractorPose(marker, centre, 2, phi, theta);
          marker.updateMatrixWorld(true);
          // The mast runs from its foot to the lightning anchor, both in the parts' model frame;
          // the lamp part's root sits at minus the recentring vector.
          const lampRoot = marker.children.find((c) => c.userData.extractorPart === 'lampes');
          const top = marker.localToWorld(lampRoot.position.clone().add(centre.clone().set(-0.999, 5.312, 52.501)));
          const foot = marker.localToWorld(lampRoot.position.clone().add(centre.clone().set(-1, 0.8, 52.5)));
          const mast = top.clone().sub(foot).normalize();
          const normal = marker.position.clone().sub(centre).normalize();
          const expected = centre.clone().set(Math.sin(phi) * Math.cos(theta), Math.cos(phi), Math.sin(phi) * Math.sin(theta));
          return { name, dot: mast.dot(normal), placed: normal.dot(expected), top: top.distanceTo(centre), foot: foot.distanceTo(centre) };
        });
      })()`);
      expect(results.map((r) => r.name)).toEqual(places.map((p) => p[0]));
      for (const r of results) {
        expect(r.placed, r.name).toBeGreaterThan(0.9999);
        expect(r.dot, r.name).toBeGreaterThan(0.98);
        expect(r.top, r.name).toBeGreaterThan(r.foot);
        // The platform stands on the sphere: the mast foot is just above radius 2.
        expect(r.foot, r.name).toBeGreaterThan(2);
        expect(r.foot, r.name).toBeLessThan(2.2);
      }
    });
  });
});

test('an extractor on a planet and a drone, drawn from the real files', async () => {
  await withModelPage(async (page) => {
    await page.evaluate(() => {
      const c = document.createElement('canvas');
      c.id = 'model-preview';
      c.width = 960;
      c.height = 600;
      c.style.cssText = 'position:fixed;left:0;top:0;z-index:10000;width:960px;height:600px';
      document.body.appendChild(c);
    });
    const drawn = await debug(page, `vx.models.preview(document.getElementById('model-preview'), '/textures/planets/desert_1.jpg')`);
    expect(drawn).toEqual({ extractor: true, drone: true, lab: true });
    await page.locator('#model-preview').screenshot({ path: join(screenshotDir(), 'models-extractor-drone.png') });
  });
});
