// Many copies of one model drawn as one instanced mesh per model part. Each copy stays a full
// object in the scene (it carries the tags, the gizmo moves it, the tuning poses it), but its
// meshes are never drawn: the instanced meshes draw every copy's part in one call, sharing the
// template's geometry and materials, and follow the copies' places once a frame.
import { InstancedMesh, type Intersection, type Material, type Mesh, type Object3D, type Raycaster, type Scene } from 'three';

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

export class InstancedCopies {
  /** One instanced mesh per part of the template, in the template's order. */
  readonly meshes: InstancedMesh[] = [];
  readonly copies: readonly Object3D[];
  /** sources[part][copy]: the hidden mesh whose place that instance takes. */
  private readonly sources: Mesh[][] = [];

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
    this.sync();
  }

  addTo(scene: Scene): void {
    for (const mesh of this.meshes) scene.add(mesh);
  }

  /**
   * Brings every instance to its copy's present place (the copies' world matrices are brought up
   * to date first, so a drag between two frames shows in the next). Instances that did not move
   * cost a comparison; true when any moved.
   */
  sync(): boolean {
    for (const copy of this.copies) copy.updateMatrixWorld(true);
    let movedAny = false;
    for (let k = 0; k < this.meshes.length; k++) {
      const mesh = this.meshes[k];
      const sources = this.sources[k];
      const array = mesh.instanceMatrix.array as Float32Array;
      let moved = false;
      for (let i = 0; i < sources.length; i++) {
        const e = sources[i].matrixWorld.elements;
        const o = i * 16;
        for (let j = 0; j < 16; j++) {
          if (array[o + j] !== e[j]) {
            moved = true;
            mesh.setMatrixAt(i, sources[i].matrixWorld);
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
        best = { copy: this.copies[hit.instanceId], index: hit.instanceId, distance: hit.distance };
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
