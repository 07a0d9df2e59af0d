// A small surface to test against: a medium planet with metal ore and water, its planet object
// in a scene with a camera and a star light, and an extractor template of three parts.
import {
  BoxGeometry,
  Group,
  Mesh,
  MeshBasicMaterial,
  MeshStandardMaterial,
  PerspectiveCamera,
  PointLight,
  Scene,
  SphereGeometry,
  Vector3,
} from 'three';
import type { Planet } from '../../core/types';
import { RenderContext, SystemObjects, type PlanetObject } from '../../system/context';
import { modelTemplates, recentre } from '../../surface/models';
import { SurfaceState } from '../../surface/state';
import { HudState } from '../../hud/state';

export const planet: Planet = {
  id: 'p-1-1',
  name: 'Ardent',
  angle: 1.2,
  biome: 'desert',
  size: 'medium',
  resources: [
    { resourceType: 'metal_ore', richness: 0.8 },
    { resourceType: 'water', richness: 0.5 },
  ],
};

export function makePlanetObject(p: Planet = planet, radius = 2, centre = new Vector3(30, 0, 10)): PlanetObject {
  const material = new MeshStandardMaterial();
  const mesh = new Mesh(new SphereGeometry(radius, 16, 16), material);
  mesh.position.copy(centre);
  return { mesh, material, atmoMesh: null, planet: p, worldPos: centre.clone(), radius };
}

/** The three parts in one model frame far from the origin, as the real files are. */
export function makeExtractorTemplate(withLamps = true): Group {
  const group = new Group();
  const part = (tag: string, mesh: Mesh) => {
    const root = new Group();
    root.add(mesh);
    root.traverse((n) => (n.userData.extractorPart = tag));
    group.add(root);
    return root;
  };
  part('plateforme', new Mesh(new BoxGeometry(4, 1, 4), new MeshBasicMaterial({ color: 0xff0000 }))).position.set(0, 0, 46);
  part('reste', new Mesh(new BoxGeometry(1, 8, 1), new MeshBasicMaterial({ color: 0x00ff00 }))).position.set(0, 4, 46);
  if (withLamps) {
    const lamps = new Mesh(new SphereGeometry(0.5, 6, 6), [new MeshStandardMaterial({ emissive: 0x000000 }), new MeshStandardMaterial({ emissive: 0x000000 })]);
    part('lampes', lamps).position.set(-4, 7, 46);
  }
  recentre(group);
  return group;
}

/** A scene with the planet, a camera 8 units out on +X looking at it and a star light at the origin. */
export function stage(p: Planet = planet, withLamps = true): PlanetObject {
  const po = makePlanetObject(p);
  const scene = new Scene();
  scene.add(po.mesh);
  const camera = new PerspectiveCamera(50, 1, 0.1, 1000);
  camera.position.copy(po.worldPos).add(new Vector3(8, 0, 0));
  camera.lookAt(po.worldPos);
  camera.updateMatrixWorld();
  RenderContext.scene = scene;
  RenderContext.camera = camera;
  RenderContext.starLight = new PointLight(0xffffff, 4);
  SystemObjects.planetObjects.length = 0;
  SystemObjects.planetObjects.push(po);
  modelTemplates.loaded.set('extractor', makeExtractorTemplate(withLamps));
  SurfaceState.buildMode = true;
  SurfaceState.activePlanetId = p.id;
  SurfaceState.selectedPlanet = p;
  HudState.paletteTool = null;
  SurfaceState.routePending = null;
  return po;
}
