// Lighter geometry for the models the surface repeats. An extractor or a drone covers a few dozen
// pixels at the surface's camera distance, and the software renderer transforms every vertex of
// every copy on the page's own thread: each large part of a template gets, once, a simplified
// geometry (edges collapsed where they change the shape and shading least) that the copies are
// drawn with. The lighter geometries live as long as the templates, the whole session; the
// templates themselves keep their full detail (the placement ghost, the previews).
import { type BufferGeometry, type Mesh, type Object3D } from 'three';
import { mergeVertices } from 'three/examples/jsm/utils/BufferGeometryUtils.js';

/** The share of a part's triangles its lighter geometry keeps, by template (and the extractor's platform). */
export const LighterShare = {
  extractor: 0.2,
  extractorPlatform: 0.6,
  drone: 0.25,
};

/** Parts with fewer triangles are drawn as they are: simplifying them gains nothing that shows. */
export const LIGHTER_MIN_TRIANGLES = 120;

const lighter = new WeakMap<BufferGeometry, BufferGeometry>();
const made = new WeakMap<Object3D, Promise<void>>();

function triangles(geometry: BufferGeometry): number {
  return (geometry.index ? geometry.index.count : geometry.getAttribute('position').count) / 3;
}

/** The geometry to draw copies of this template part with: its lighter one once made, else its own. */
export function lighterGeometry(part: Mesh): BufferGeometry {
  return lighter.get(part.geometry) ?? part.geometry;
}

/** A part worth simplifying: one plain geometry, one material, and enough triangles. */
function simplifiable(node: Object3D): node is Mesh {
  const mesh = node as Mesh;
  if (!mesh.isMesh || Array.isArray(mesh.material) || !mesh.geometry.getAttribute('position')) return false;
  return mesh.geometry.groups.length <= 1 && triangles(mesh.geometry) >= LIGHTER_MIN_TRIANGLES;
}

/**
 * Makes the lighter geometry of every large part of `template` that `wanted` accepts (once per
 * template; later calls share the first), keeping `share` of its triangles, or the share that
 * `wanted` gives for that part. A part the simplifier cannot shrink, or any failure, leaves the
 * parts drawn at full detail: the surface looks the same, only slower to draw.
 */
export function prepareLighterParts(template: Object3D, share: number, wanted: (part: Mesh) => boolean | number = () => true): Promise<void> {
  let pending = made.get(template);
  if (!pending) {
    pending = simplifyParts(template, share, wanted).catch((error: unknown) => {
      console.error('[surface] modele simplifie impossible, dessin en detail', error);
    });
    made.set(template, pending);
  }
  return pending;
}

async function simplifyParts(template: Object3D, share: number, wanted: (part: Mesh) => boolean | number): Promise<void> {
  const parts: { part: Mesh; keep: number }[] = [];
  template.traverse((node) => {
    if (!simplifiable(node) || lighter.has(node.geometry)) return;
    const asked = wanted(node);
    if (asked === false) return;
    const keep = asked === true ? share : asked;
    if (keep > 0 && keep < 1) parts.push({ part: node, keep });
  });
  if (parts.length === 0) return;
  // the simplifier (and its WebAssembly) comes with the first surface, in a script of its own
  const { SimplifyModifier } = await import('three/examples/jsm/modifiers/SimplifyModifier.js');
  const modifier = new SimplifyModifier();
  for (const { part, keep } of parts) {
    const source = part.geometry;
    if (lighter.has(source)) continue;
    // the simplifier counts what to remove in welded vertices
    const welded = source.index ? source : mergeVertices(source);
    const vertices = welded.getAttribute('position').count;
    const simplified = await modifier.modify(welded, Math.floor(vertices * (1 - keep)));
    if (welded !== source) welded.dispose();
    const kept = triangles(simplified);
    if (kept === 0 || kept >= triangles(source)) {
      simplified.dispose();
      continue;
    }
    simplified.name = `${source.name || part.name || 'part'} (lighter)`;
    simplified.computeBoundingSphere();
    lighter.set(source, simplified);
  }
}
