// The interior's scene objects: the floor with its grid and border, one mesh per module record,
// the conveyor strips and the status lights. Each maker returns an object whose geometry and
// materials are its own, released by `disposeObject` when it leaves the scene.
import {
  BoxGeometry,
  BufferGeometry,
  CylinderGeometry,
  Float32BufferAttribute,
  GridHelper,
  Group,
  LineBasicMaterial,
  LineLoop,
  Mesh,
  MeshStandardMaterial,
  PlaneGeometry,
  SphereGeometry,
  type Material,
  type Object3D,
  type Vector3,
} from 'three';
import { conveyorSource, parseDirection } from '@vexmoor/rules/chain';
import type { InteriorModule } from '../core/types';
import { markShadowReceiver, unmarkShadowReceiver, useRangeFalloff } from '../system/lighting';
import { CONVEYOR_COLOR, moduleLook, type ModuleLook } from './catalogue';

export const FLOOR_COLOR = 0x112033;
export const GRID_CENTER_COLOR = 0x4b6ea8;
export const GRID_COLOR = 0x30486e;
export const BORDER_COLOR = 0x60a5fa;

/** Releases the geometry and materials of an object and of everything below it. */
export function disposeObject(object: Object3D): void {
  object.traverse((node) => {
    const drawable = node as Object3D & { geometry?: BufferGeometry; material?: Material | Material[] };
    drawable.geometry?.dispose();
    const material = drawable.material;
    if (Array.isArray(material)) material.forEach((m) => m.dispose());
    else material?.dispose();
  });
}

/** Removes an object from its parent and releases it. */
export function removeAndDispose(object: Object3D | null): void {
  if (!object) return;
  object.removeFromParent();
  disposeObject(object);
}

/**
 * The room of an open building: a root far below the planet holding the floor (the game's one
 * shadow receiver), its grid and its border, and everything the editor adds under it later. The
 * room owns all of it: `dispose` takes it out of the scene, stops the floor receiving shadows
 * and frees every geometry and material below the root.
 */
export class InteriorRoom {
  readonly root = new Group();
  readonly floor: Mesh;

  constructor(halfExtent: number, origin: Vector3) {
    this.root.name = 'interior-root';
    this.root.position.copy(origin);
    this.floor = makeFloor(halfExtent);
    this.root.add(this.floor, makeGrid(halfExtent), makeBorder(halfExtent));
  }

  dispose(): void {
    unmarkShadowReceiver(this.floor);
    this.root.removeFromParent();
    disposeObject(this.root);
  }
}

export function makeFloor(halfExtent: number): Mesh {
  const geometry = new PlaneGeometry(2 * halfExtent, 2 * halfExtent);
  geometry.rotateX(-Math.PI / 2);
  const material = useRangeFalloff(new MeshStandardMaterial({ color: FLOOR_COLOR, roughness: 0.95, metalness: 0.01 }));
  const floor = new Mesh(geometry, material);
  // The only shadow receiver of the game: the frame loop draws the shadow map while it is shown.
  markShadowReceiver(floor);
  floor.userData.baseFloor = true;
  return floor;
}

/** Lines every half unit, raised a little above the floor. */
export function makeGrid(halfExtent: number): GridHelper {
  const grid = new GridHelper(2 * halfExtent, 4 * halfExtent, GRID_CENTER_COLOR, GRID_COLOR);
  grid.position.y = 0.02;
  return grid;
}

export function makeBorder(halfExtent: number): LineLoop {
  const h = halfExtent;
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new Float32BufferAttribute([-h, 0.04, -h, h, 0.04, -h, h, 0.04, h, -h, 0.04, h], 3));
  const material = new LineBasicMaterial({ color: BORDER_COLOR, transparent: true, opacity: 0.95 });
  return new LineLoop(geometry, material);
}

/** The catalogue shape of a module look, centred on the origin. */
export function shapeGeometry(look: ModuleLook): BufferGeometry {
  const s = look.shape;
  if (s.kind === 'box') return new BoxGeometry(s.width, s.height, s.depth);
  return new CylinderGeometry(s.radiusTop, s.radiusBottom, s.height, s.sides);
}

function litMaterial(color: number, emissiveIntensity: number): MeshStandardMaterial {
  return useRangeFalloff(new MeshStandardMaterial({ color, roughness: 0.55, metalness: 0.15, emissive: color, emissiveIntensity }));
}

/**
 * The mesh of one record: the catalogue shape for a module, a strip from source to destination
 * for a conveyor, an invisible small cube for a conveyor whose destination cannot be read. It
 * carries the record's id and stored cell, which is how clicks find the record again.
 */
export function makeModuleMesh(m: InteriorModule): Mesh {
  let mesh: Mesh;
  if (m.moduleType === 'conveyor') {
    const to = parseDirection(m.direction);
    if (to) {
      const from = conveyorSource(m);
      const dx = to.x - from.x;
      const dz = to.z - from.z;
      const length = Math.max(0.3, Math.hypot(dx, dz));
      mesh = new Mesh(new BoxGeometry(length, 0.08, 0.22), litMaterial(CONVEYOR_COLOR, 0.08));
      mesh.position.set((from.x + to.x) / 2, 0.04, (from.z + to.z) / 2);
      mesh.rotation.y = Math.atan2(-dz, dx);
    } else {
      mesh = new Mesh(new BoxGeometry(0.1, 0.1, 0.1), litMaterial(CONVEYOR_COLOR, 0.08));
      mesh.visible = false;
      mesh.position.set(m.x, 0, m.z);
    }
  } else {
    const look = moduleLook(m.moduleType);
    mesh = new Mesh(shapeGeometry(look), litMaterial(look.color, 0.06));
    mesh.position.set(m.x, look.centerY, m.z);
    mesh.castShadow = true;
  }
  mesh.userData.baseModuleId = m.id;
  mesh.userData.moduleX = m.x;
  mesh.userData.moduleZ = m.z;
  return mesh;
}

/** The light above a module: a small glowing sphere drawn over everything near it. */
export function makeStatusLight(m: InteriorModule, color: number): Mesh {
  const look = moduleLook(m.moduleType);
  const material = useRangeFalloff(
    new MeshStandardMaterial({ color, emissive: color, emissiveIntensity: 0.9, transparent: true, opacity: 0.95, depthWrite: false }),
  );
  const light = new Mesh(new SphereGeometry(0.09, 8, 8), material);
  light.renderOrder = 5;
  light.position.set(m.x, look.centerY + look.height + 0.3, m.z);
  return light;
}

/** The translucent module that follows the pointer with a module tool. */
export function makeGhost(type: string): Mesh {
  const look = moduleLook(type);
  const material = useRangeFalloff(
    new MeshStandardMaterial({ color: look.color, roughness: 0.55, metalness: 0.15, transparent: true, opacity: 0.45, depthWrite: false }),
  );
  const ghost = new Mesh(shapeGeometry(look), material);
  ghost.userData.ghostType = type;
  return ghost;
}
