// Page-side expressions (over `window.vxDebug`, named `vx`) that aim at a building on the
// surface as a player does, for the browser tests of either engine.

/** Turns the view so that the facility's marker faces the camera, as a player would with the orbit controller. */
export function faceFacilitySource(facilityId: string): string {
  const id = JSON.stringify(facilityId);
  return `(() => {
    const f = vx.SurfaceState.facilities.find((x) => String(x.id) === ${id});
    const po = vx.SystemObjects.planetObjects.find((p) => p.planet.id === vx.SurfaceState.activePlanetId);
    const n = po.worldPos.clone().set(Math.sin(f.phi) * Math.cos(f.theta), Math.cos(f.phi), Math.sin(f.phi) * Math.sin(f.theta));
    const dir = n.add(vx.RenderContext.camera.up.clone().multiplyScalar(0.25)).normalize();
    vx.RenderContext.camera.position.copy(po.worldPos).addScaledVector(dir, po.radius * 2.8);
    vx.RenderContext.controls.target.copy(po.worldPos);
    vx.RenderContext.controls.update();
  })()`;
}

/**
 * A pixel where the building itself is the nearest thing under the pointer and no panel lies over
 * the view, searched outward from the middle of its marker; null when there is none.
 */
export function markerPixelSource(facilityId: string): string {
  const id = JSON.stringify(facilityId);
  return `(() => {
    const centre = vx.surface.markerScreenPoint(${id});
    const camera = vx.RenderContext.camera;
    const rect = vx.RenderContext.renderer.domElement.getBoundingClientRect();
    const caster = vx.SurfaceState.ghostRaycaster;
    const markers = [...vx.SurfaceState.facilityMarkers.values()];
    const ndc = vx.SurfaceState.mouseMoveNDC.clone();
    for (let r = 0; r <= 60; r += 3) {
      for (let a = 0; a < 16; a++) {
        const x = centre.x + r * Math.cos((a * Math.PI) / 8);
        const y = centre.y + r * Math.sin((a * Math.PI) / 8);
        if (document.elementFromPoint(x, y)?.tagName !== 'CANVAS') continue;
        ndc.set(((x - rect.left) / rect.width) * 2 - 1, -((y - rect.top) / rect.height) * 2 + 1);
        caster.setFromCamera(ndc, camera);
        const hit = caster.intersectObjects(markers, true)[0];
        if (hit && String(hit.object.userData.facilityId) === ${id}) return { x: Math.round(x), y: Math.round(y) };
        if (r === 0) break;
      }
    }
    return null;
  })()`;
}

/** A complete first chain (drill, smelter, constructor, drone pad and three conveyors) as the service stores it. */
export const FIRST_CHAIN = [
  { moduleType: 'extractor', x: -2, z: 0, level: 1 },
  { moduleType: 'foundry', x: -1, z: 1, level: 1 },
  { moduleType: 'constructor', x: 1, z: 1, level: 1 },
  { moduleType: 'landing_pad', x: 2, z: -2, level: 1 },
  { moduleType: 'conveyor', x: 48, z: 50, level: 1, direction: '-1,1' },
  { moduleType: 'conveyor', x: 49, z: 51, level: 1, direction: '1,1' },
  { moduleType: 'conveyor', x: 51, z: 51, level: 1, direction: '2,-2' },
];
