// A building to open, for the browser tests of either engine: the page-side expression (over
// `window.vxDebug`, named `vx`) that turns the view towards it, and a complete chain to store in it.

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
