// Many copies of one model drawn as one instanced mesh per model part. Each copy stays a full
// object in the scene (it carries the tags, the gizmo moves it, the tuning poses it), but its
// meshes are never drawn: the instanced meshes draw every copy's part in one call, sharing the
// template's geometry and materials, and follow the copies' places once a frame. Copies that lie
// wholly behind the shown planet are left out of the draw (about half of a crowded surface: the
// software renderer transforms every vertex it is given, seen or not).
import { Box3, InstancedMesh, Matrix4, Sphere, Vector3, type Intersection, type Material, type Mesh, type Object3D, type Raycaster, type Scene } from 'three';

/** What a click met: the copy (and its index in the list the batch was made with). */
export interface CopyHit {
  copy: Object3D;
  index: number;
  distance: number;
}

function meshesOf(root: Object3D): Mesh[] {
  const list: Mesh[] = [];
  root.traverse((node) => {
    if ((node as Mesh).isMesh) list.push(node as Mesh);
  });
  return list;
}

const hits: Intersection[] = [];

/**
 * The share of a planet's radius that hides what stands behind it: the drawn sphere's flat faces
 * lie up to 0.4 % inside the true one, so a little less keeps anything that peeks past them.
 */
export const HIDING_RADIUS = 0.99;

/**
 * True when the ball (s, b) lies wholly behind the ball (c, r) as seen from `eye`: inside the
 * cone of lines from the eye that meet the ball (c, r), and farther than the ball's rim (every
 * point of the near half that the eye sees is at most the tangent's length away).
 */
export function hiddenBehindSphere(eye: Vector3, c: Vector3, r: number, s: Vector3, b: number): boolean {
  const cx = c.x - eye.x;
  const cy = c.y - eye.y;
  const cz = c.z - eye.z;
  const d2 = cx * cx + cy * cy + cz * cz;
  if (r <= 0 || d2 <= r * r) return false;
  const sx = s.x - eye.x;
  const sy = s.y - eye.y;
  const sz = s.z - eye.z;
  const ls = Math.sqrt(sx * sx + sy * sy + sz * sz);
  const near = ls - b;
  if (near <= 0 || near * near <= d2 - r * r) return false;
  const d = Math.sqrt(d2);
  const cos = (sx * cx + sy * cy + sz * cz) / (ls * d);
  const apart = Math.acos(Math.min(1, Math.max(-1, cos)));
  return apart + Math.asin(b / ls) < Math.asin(r / d);
}

const bounds = new Box3();
const toTemplate = new Matrix4();
const ball = new Vector3();

export class InstancedCopies {
  /** One instanced mesh per part of the template, in the template's order. */
  readonly meshes: InstancedMesh[] = [];
  readonly copies: readonly Object3D[];
  /** sources[part][copy]: the hidden mesh whose place that instance takes. */
  private readonly sources: Mesh[][] = [];
  /** slots[k]: the copy drawn by instance k (the first `drawn` slots are in use). */
  private readonly slots: Int32Array;
  private drawn: number;
  /** A bounding ball of the template, in its own units. */
  private readonly reach = new Sphere();
  private readonly hider = { centre: new Vector3(), radius: 0 };

  /**
   * `copies` are deep copies of `template` (same parts in the same order). `materialOf` may put
   * another material on a part (one the caller owns and frees). The batch owns only the
   * instanced meshes' own buffers: geometry and materials stay the template's.
   */
  constructor(template: Object3D, copies: readonly Object3D[], materialOf?: (part: Mesh) => Material | Material[]) {
    this.copies = copies;
    const parts = meshesOf(template);
    const perCopy = copies.map(meshesOf);
    parts.forEach((part, k) => {
      if (perCopy.some((list) => list[k]?.geometry !== part.geometry)) return;
      const mesh = new InstancedMesh(part.geometry, materialOf ? materialOf(part) : part.material, copies.length);
      mesh.name = `${part.name || 'part'} ×${copies.length}`;
      // the part's own tags; the geometry and materials are the template's: a scene teardown
      // leaves them alone
      Object.assign(mesh.userData, part.userData, { sharedModel: true });
      mesh.castShadow = part.castShadow;
      mesh.receiveShadow = part.receiveShadow;
      mesh.renderOrder = part.renderOrder;
      this.meshes.push(mesh);
      this.sources.push(perCopy.map((list) => list[k]));
    });
    for (const list of perCopy) for (const mesh of list) mesh.visible = false;
    this.slots = Int32Array.from(copies, (_, i) => i);
    this.drawn = copies.length;
    template.updateMatrixWorld(true);
    bounds.setFromObject(template).applyMatrix4(toTemplate.copy(template.matrixWorld).invert());
    if (!bounds.isEmpty()) bounds.getBoundingSphere(this.reach);
    this.sync();
  }

  /**
   * From now on, copies wholly behind this ball (the planet they stand on) as seen from the eye
   * that `sync` is given are not drawn; a radius of 0 draws every copy again.
   */
  hideBehind(centre: Vector3, radius: number): void {
    this.hider.centre.copy(centre);
    this.hider.radius = radius;
  }

  /** How many copies the last sync drew. */
  get drawnCount(): number {
    return this.drawn;
  }

  addTo(scene: Scene): void {
    for (const mesh of this.meshes) scene.add(mesh);
  }

  /**
   * Brings every instance to its copy's present place (the copies' world matrices are brought up
   * to date first, so a drag between two frames shows in the next). Instances that did not move
   * cost a comparison; true when any moved or the set drawn changed. Given the eye, copies
   * hidden behind the ball of `hideBehind` are left out.
   */
  sync(eye?: Vector3): boolean {
    const copies = this.copies;
    const slots = this.slots;
    const hider = this.hider;
    const cull = eye !== undefined && hider.radius > 0 && this.reach.radius > 0;
    let n = 0;
    let reordered = false;
    for (let i = 0; i < copies.length; i++) {
      const copy = copies[i];
      copy.updateMatrixWorld(true);
      if (cull) {
        ball.copy(this.reach.center).applyMatrix4(copy.matrixWorld);
        const b = this.reach.radius * copy.matrixWorld.getMaxScaleOnAxis();
        if (hiddenBehindSphere(eye, hider.centre, hider.radius, ball, b)) continue;
      }
      if (slots[n] !== i) {
        slots[n] = i;
        reordered = true;
      }
      n++;
    }
    reordered ||= n !== this.drawn;
    this.drawn = n;
    let movedAny = false;
    for (let k = 0; k < this.meshes.length; k++) {
      const mesh = this.meshes[k];
      const sources = this.sources[k];
      const array = mesh.instanceMatrix.array as Float32Array;
      let moved = reordered;
      mesh.count = n;
      for (let s = 0; s < n; s++) {
        const source = sources[slots[s]];
        const e = source.matrixWorld.elements;
        const o = s * 16;
        for (let j = 0; j < 16; j++) {
          // the instance buffer holds 32-bit floats: compared as stored, a copy that stays put
          // is not sent again
          if (array[o + j] !== Math.fround(e[j])) {
            moved = true;
            mesh.setMatrixAt(s, source.matrixWorld);
            break;
          }
        }
      }
      if (moved) {
        mesh.instanceMatrix.needsUpdate = true;
        // culling and clicks test the instances where they are now
        mesh.computeBoundingSphere();
        movedAny = true;
      }
    }
    return movedAny;
  }

  /** The nearest copy on the ray, mapped back from the instance it hit. */
  pick(raycaster: Raycaster): CopyHit | null {
    let best: CopyHit | null = null;
    for (const mesh of this.meshes) {
      hits.length = 0;
      mesh.raycast(raycaster, hits);
      for (const hit of hits) {
        if (hit.instanceId === undefined || (best && hit.distance >= best.distance)) continue;
        const index = this.slots[hit.instanceId];
        best = { copy: this.copies[index], index, distance: hit.distance };
      }
    }
    hits.length = 0;
    return best;
  }

  /** Out of the scene; frees the instance buffers, never the template's geometry or materials. */
  dispose(): void {
    for (const mesh of this.meshes) {
      mesh.removeFromParent();
      mesh.dispose();
    }
    this.meshes.length = 0;
    this.sources.length = 0;
  }
}
