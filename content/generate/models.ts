// Facility and drone models: glTF 2.0 binaries, Y up, built from simple primitives with the
// shading baked into vertex colours (the game draws most of them unlit).
//
// The extractor comes in three part files that share one model frame: the platform is centred on
// (0, 0, 46), so the parts span about z = 39 to 53, and the mast top sits at (-0.999, 5.312,
// 52.501), where the lightning arcs are anchored. The extractor and the lab are Draco-compressed,
// the drone meshopt-compressed.
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { Document, NodeIO, type Material, type Node } from '@gltf-transform/core';
import { ALL_EXTENSIONS } from '@gltf-transform/extensions';
import { draco, meshopt, weld } from '@gltf-transform/functions';
import draco3d from 'draco3dgltf';
import { MeshoptEncoder } from 'meshoptimizer';
import { SphereGeometry } from 'three';
import { MeshBuilder, type MeshData, type Vec3 } from './shapes';

const TAU = Math.PI * 2;
/** Platform centre of the extractor's model frame. */
const CZ = 46;
/** Top of the extractor's mast: the anchor of the lightning arcs. */
export const MAST_TOP: Vec3 = [-0.999, 5.312, 52.501];

interface PrimitiveSpec {
  data: MeshData;
  material: Material;
  colours: boolean;
}

function addMesh(doc: Document, parent: Node, name: string, primitives: PrimitiveSpec[], translation: Vec3 = [0, 0, 0]): Node {
  const buffer = doc.getRoot().listBuffers()[0];
  const mesh = doc.createMesh(name);
  for (const p of primitives) {
    const prim = doc
      .createPrimitive()
      .setMaterial(p.material)
      .setIndices(doc.createAccessor().setType('SCALAR').setArray(p.data.indices).setBuffer(buffer))
      .setAttribute('POSITION', doc.createAccessor().setType('VEC3').setArray(p.data.positions).setBuffer(buffer))
      .setAttribute('NORMAL', doc.createAccessor().setType('VEC3').setArray(p.data.normals).setBuffer(buffer));
    if (p.colours) prim.setAttribute('COLOR_0', doc.createAccessor().setType('VEC3').setArray(p.data.colors).setBuffer(buffer));
    mesh.addPrimitive(prim);
  }
  const node = doc.createNode(name).setMesh(mesh).setTranslation(translation);
  parent.addChild(node);
  return node;
}

function newDocument(rootName: string): { doc: Document; root: Node } {
  const doc = new Document();
  doc.getRoot().getAsset().generator = 'vexmoor content generator';
  doc.createBuffer();
  const root = doc.createNode(rootName);
  doc.createScene(rootName).addChild(root);
  return { doc, root };
}

/** A plain material whose colour comes from the vertex colours. */
function paintMaterial(doc: Document, name: string, roughness = 0.7, metallic = 0.2): Material {
  return doc.createMaterial(name).setBaseColorFactor([1, 1, 1, 1]).setRoughnessFactor(roughness).setMetallicFactor(metallic);
}

// ---------------------------------------------------------------------------------------------
// Extractor

/** The eight corners of the platform's octagon (flats facing the axes), at height y. */
function octagonCorners(radius: number, y: number): Vec3[] {
  return Array.from({ length: 8 }, (_, k) => {
    const a = (k + 0.5) * (TAU / 8);
    return [radius * Math.sin(a), y, CZ + radius * Math.cos(a)] as Vec3;
  });
}

function platformMesh(): MeshData {
  const b = new MeshBuilder();
  const rot: Vec3 = [0, TAU / 16, 0];
  b.cylinder(7.0, 7.2, 0.5, 8, 0xd8dade, { at: [0, 0.25, CZ], rot });
  b.cylinder(6.45, 6.45, 0.06, 8, 0xaeb2b8, { at: [0, 0.53, CZ], rot });
  // Deck seams and hazard edges.
  for (const dz of [-3, 0, 3]) b.box([12.2, 0.04, 0.12], 0x8e939a, { at: [0, 0.57, CZ + dz] });
  for (const dx of [-3, 3]) b.box([0.12, 0.04, 12.2], 0x8e939a, { at: [dx, 0.57, CZ] });
  b.box([5.2, 0.06, 0.35], 0xf0d89a, { at: [0, 0.56, CZ - 6.1] });
  b.box([0.35, 0.06, 5.2], 0xf0d89a, { at: [6.1, 0.56, CZ] });
  // Landing pad.
  b.cylinder(1.7, 1.7, 0.05, 24, 0xf2f3f5, { at: [3.3, 0.58, CZ + 3.2] });
  b.torus(1.45, 0.05, 0x7d838b, { at: [3.3, 0.62, CZ + 3.2], rot: [Math.PI / 2, 0, 0] });
  // Mast pad at the platform's edge and feet under the corners.
  b.box([1.3, 0.3, 1.3], 0xc3c7cc, { at: [-1, 0.65, 52.45] });
  for (const [x, , z] of octagonCorners(5.6, 0)) b.box([1, 0.7, 1], 0x9da2a9, { at: [x, -0.3, z] });
  // Grates.
  b.box([1.4, 0.05, 0.9], 0x5f646b, { at: [-3.9, 0.58, CZ + 2.8] });
  b.box([1.4, 0.05, 0.9], 0x5f646b, { at: [1.2, 0.58, CZ - 4.4] });
  return b.build();
}

function structureMesh(): MeshData {
  const b = new MeshBuilder();
  // Drill tower in the middle, with its derrick.
  b.cylinder(1.9, 2.0, 0.6, 16, 0x4f5b69, { at: [0, 0.85, CZ] });
  b.cylinder(1.25, 1.45, 2.4, 16, 0x6f7d8e, { at: [0, 2.35, CZ] });
  b.cylinder(1.3, 1.3, 0.22, 16, 0xffb84d, { at: [0, 2.2, CZ] });
  b.cone(1.35, 0.7, 16, 0xe39a3b, { at: [0, 3.9, CZ] });
  for (const [sx, sz] of [[1, 1], [1, -1], [-1, 1], [-1, -1]]) {
    b.strut([sx * 1.55, 1.1, CZ + sz * 1.55], [sx * 0.18, 4.0, CZ + sz * 0.18], 0.07, 0xa3aebb);
  }
  for (const y of [2.0, 3.0]) {
    const r = 1.55 - ((y - 1.1) / 2.9) * 1.37;
    for (const [a, c] of [[[1, 1], [1, -1]], [[1, -1], [-1, -1]], [[-1, -1], [-1, 1]], [[-1, 1], [1, 1]]]) {
      b.strut([a[0] * r, y, CZ + a[1] * r], [c[0] * r, y, CZ + c[1] * r], 0.045, 0xa3aebb);
    }
  }
  b.box([0.55, 0.35, 0.55], 0x4f5b69, { at: [0, 4.1, CZ] });
  // Processing hall with an amber band, a roof and a dish.
  b.box([3.2, 1.8, 4.2], 0x8d9aab, { at: [3.9, 1.45, CZ - 1.8] });
  b.box([3.28, 0.28, 4.28], 0xffb84d, { at: [3.9, 1.05, CZ - 1.8] });
  b.box([3.45, 0.2, 4.45], 0x56616f, { at: [3.9, 2.45, CZ - 1.8] });
  b.box([0.08, 1.0, 1.2], 0x2c333c, { at: [2.28, 1.1, CZ - 1.2] });
  for (const dz of [-3.2, -2.4, -1.6]) b.box([0.06, 0.35, 0.5], 0x5cf3ff, { at: [5.52, 1.75, CZ + dz] });
  b.strut([4.6, 2.5, CZ - 3], [4.6, 3.1, CZ - 3], 0.06, 0x9aa6b4);
  b.cone(0.7, 0.28, 20, 0xdfe6ee, { at: [4.6, 3.25, CZ - 3], rot: [Math.PI + 0.5, 0, 0.3] });
  // Two tanks joined to the tower by pipes.
  for (const dz of [-3.4, -0.9]) {
    b.cylinder(0.95, 0.95, 2.2, 20, 0xc8873a, { at: [-3.8, 1.6, CZ + dz] });
    b.add(new SphereGeometry(0.95, 20, 8, 0, TAU, 0, Math.PI / 2), 0xd69a4f, { at: [-3.8, 2.7, CZ + dz], scale: [1, 0.45, 1] });
    b.torus(0.97, 0.06, 0x6b4a2a, { at: [-3.8, 1.2, CZ + dz], rot: [Math.PI / 2, 0, 0] });
    b.strut([-2.9, 1.5, CZ + dz], [-1.2, 1.5, CZ + dz * 0.25], 0.14, 0x5e6b7a, 10);
  }
  // Conveyor from the tower to the hall.
  b.box([2.0, 0.22, 0.6], 0x3d4653, { at: [1.6, 1.85, CZ - 0.9], rot: [0, 0.35, -0.3] });
  // Mast at the platform's edge: three legs, braces, a pole and the tip.
  const [mx, , mz] = MAST_TOP;
  const legs: Vec3[] = [0, 1, 2].map((k) => [mx + 0.45 * Math.cos((k * TAU) / 3), 0.8, mz + 0.45 * Math.sin((k * TAU) / 3)]);
  const topLegs: Vec3[] = [0, 1, 2].map((k) => [mx + 0.07 * Math.cos((k * TAU) / 3), 5.0, mz + 0.07 * Math.sin((k * TAU) / 3)]);
  for (let k = 0; k < 3; k++) b.strut(legs[k], topLegs[k], 0.045, 0xc4ccd6);
  for (let level = 1; level <= 5; level++) {
    const t = level / 6;
    const at = (p: Vec3, q: Vec3): Vec3 => [p[0] + (q[0] - p[0]) * t, p[1] + (q[1] - p[1]) * t, p[2] + (q[2] - p[2]) * t];
    for (let k = 0; k < 3; k++) b.strut(at(legs[k], topLegs[k]), at(legs[(k + 1) % 3], topLegs[(k + 1) % 3]), 0.025, 0xa3aebb, 4);
  }
  b.strut([mx, 0.8, mz], [mx, 5.22, mz], 0.04, 0xdfe6ee);
  b.sphere(0.1, 0xeef3f8, { at: MAST_TOP }, 12);
  b.cone(0.32, 0.14, 16, 0xdfe6ee, { at: [mx + 0.25, 3.7, mz], rot: [0, 0, -Math.PI / 2 - 0.3] });
  return b.build();
}

interface Lamp {
  at: Vec3;
  /** The bulb's own radius. */
  size: number;
  /** How far its light shows around it (the glow the game draws is four times this across). */
  radius: number;
  segments: number;
}

/** The extractor's signal lamps, red ones on the mast and the deck, blue ones round the rim. */
function extractorLamps(): { red: Lamp[]; blue: Lamp[] } {
  const [mx, , mz] = MAST_TOP;
  const red: Lamp[] = [
    ...[-0.11, 0.11].map((dx): Lamp => ({ at: [mx + dx, 4.85, mz], size: 0.085, radius: 0.55, segments: 10 })),
    { at: [0, 4.36, CZ], size: 0.12, radius: 0.7, segments: 10 },
    ...[[2.35, CZ - 3.85], [5.45, CZ - 3.85], [5.45, CZ + 0.25]].map(([x, z]): Lamp => ({ at: [x, 2.62, z], size: 0.1, radius: 0.6, segments: 10 })),
  ];
  const blue: Lamp[] = octagonCorners(6.75, 0.62).map((at): Lamp => ({ at, size: 0.13, radius: 0.6, segments: 10 }));
  for (let k = 0; k < 4; k++) {
    const a = (k * TAU) / 4;
    blue.push({ at: [3.3 + 1.45 * Math.cos(a), 0.66, CZ + 3.2 + 1.45 * Math.sin(a)], size: 0.08, radius: 0.45, segments: 8 });
  }
  return { red, blue };
}

function lampMesh(lamps: readonly Lamp[], colour: number): MeshData {
  const b = new MeshBuilder();
  for (const l of lamps) b.sphere(l.size, colour, { at: l.at }, l.segments, false);
  return b.build();
}

function extractorPart(name: string, build: (doc: Document, root: Node) => void): Document {
  const { doc, root } = newDocument(name);
  build(doc, root);
  return doc;
}

// ---------------------------------------------------------------------------------------------
// Drone: flies with +X forward and +Y up; its three meshes sit away from the file's origin.

const DRONE_AT: Vec3 = [0.35, 0.9, -0.25];

function droneBody(): MeshData {
  const b = new MeshBuilder();
  b.sphere(1, 0xdfe6ee, { scale: [1.2, 0.42, 0.62] }, 24);
  b.sphere(0.3, 0x5cf3ff, { at: [0.98, 0.1, 0], scale: [1, 0.7, 1] }, 14, false);
  b.box([0.9, 0.28, 0.6], 0x3a4250, { at: [-0.05, -0.4, 0] });
  b.box([0.55, 0.42, 0.06], 0x8d9aab, { at: [-1.0, 0.32, 0], rot: [0, 0, 0.5] });
  b.cylinder(0.2, 0.16, 0.25, 14, 0xffb84d, { at: [-1.22, 0, 0], rot: [0, 0, Math.PI / 2] });
  b.box([0.12, 0.44, 1.26], 0xffb84d, { at: [0.35, 0.02, 0] });
  return b.build();
}

function droneRotor(side: 1 | -1): MeshData {
  const b = new MeshBuilder();
  b.torus(0.55, 0.085, 0x3a4250, { rot: [Math.PI / 2, 0, 0] });
  b.cylinder(0.12, 0.12, 0.22, 12, 0x9aa4b2);
  for (let k = 0; k < 3; k++) {
    const a = (k * TAU) / 3 + (side > 0 ? 0.3 : 0.9);
    b.box([0.46, 0.03, 0.12], 0xc4ccd6, { at: [0.26 * Math.cos(a), 0.05, 0.26 * Math.sin(a)], rot: [0.25, -a, 0] });
  }
  // Arm back to the body.
  b.box([0.24, 0.12, 0.62], 0x7a8494, { at: [0, -0.04, -side * 0.78] });
  b.sphere(0.06, 0xffb84d, { at: [0.6, 0, 0] }, 8, false);
  return b.build();
}

// ---------------------------------------------------------------------------------------------
// Research lab: a domed hall with a side module, a solar wing and an antenna.

function labMesh(): MeshData {
  const b = new MeshBuilder();
  b.cylinder(2.6, 2.8, 0.6, 6, 0x9aa6b4, { at: [0, 0.3, 0] });
  b.cylinder(2.2, 2.2, 1.6, 8, 0xdfe6ee, { at: [0, 1.4, 0] });
  b.cylinder(2.24, 2.24, 0.25, 8, 0x5cf3ff, { at: [0, 1.0, 0] });
  b.add(new SphereGeometry(1.9, 28, 10, 0, TAU, 0, Math.PI / 2), 0x8fd9ff, { at: [0, 2.2, 0] });
  b.torus(1.9, 0.08, 0x56616f, { at: [0, 2.2, 0], rot: [Math.PI / 2, 0, 0] });
  b.box([1.6, 1.2, 1.6], 0xc4ccd6, { at: [2.7, 0.9, 0.8] });
  b.box([1.2, 0.5, 0.5], 0x8d9aab, { at: [1.9, 1.0, 0.8] });
  b.strut([-2.2, 0.6, -1.2], [-2.6, 1.6, -1.2], 0.06, 0x9aa6b4);
  b.box([2.2, 0.06, 1.2], 0x24407a, { at: [-2.9, 1.65, -1.2], rot: [0.3, 0, 0.2] });
  b.strut([0.9, 3.3, 0.5], [0.9, 4.6, 0.5], 0.04, 0xc4ccd6);
  b.sphere(0.1, 0xff5fa8, { at: [0.9, 4.65, 0.5] }, 10, false);
  return b.build();
}

// ---------------------------------------------------------------------------------------------

async function writeFile(io: NodeIO, doc: Document, path: string): Promise<number> {
  mkdirSync(dirname(path), { recursive: true });
  const bytes = await io.writeBinary(doc);
  writeFileSync(path, bytes);
  return bytes.length;
}

export async function generateModels(outDir: string): Promise<void> {
  await MeshoptEncoder.ready;
  const io = new NodeIO().registerExtensions(ALL_EXTENSIONS).registerDependencies({
    'draco3d.encoder': await draco3d.createEncoderModule(),
    'draco3d.decoder': await draco3d.createDecoderModule(),
    'meshopt.encoder': MeshoptEncoder,
  });
  const dracoOptions = { method: 'edgebreaker' as const, quantizePosition: 14, quantizeNormal: 8, quantizeColor: 8 };

  const files: { path: string; doc: Document; compress: 'draco' | 'meshopt' }[] = [];

  files.push({
    path: 'facilities/extractor/BasePlatforme_v1.glb',
    compress: 'draco',
    doc: extractorPart('BasePlatforme', (doc, root) => {
      addMesh(doc, root, 'Platforme', [{ data: platformMesh(), material: paintMaterial(doc, 'platform', 0.8, 0.1), colours: true }]);
    }),
  });
  files.push({
    path: 'facilities/extractor/Basereste_v1.glb',
    compress: 'draco',
    doc: extractorPart('BaseReste', (doc, root) => {
      addMesh(doc, root, 'Structure', [{ data: structureMesh(), material: paintMaterial(doc, 'structure', 0.6, 0.3), colours: true }]);
    }),
  });
  files.push({
    path: 'facilities/extractor/BaseLampes_v1.glb',
    compress: 'draco',
    doc: extractorPart('BaseLampes', (doc, root) => {
      const { red, blue } = extractorLamps();
      const redMat = doc.createMaterial('lamp_red').setBaseColorFactor([1, 0.12, 0.08, 1]).setEmissiveFactor([1, 0.1, 0.05]).setRoughnessFactor(0.4).setMetallicFactor(0);
      const blueMat = doc.createMaterial('lamp_blue').setBaseColorFactor([0.15, 0.45, 1, 1]).setEmissiveFactor([0.12, 0.4, 1]).setRoughnessFactor(0.4).setMetallicFactor(0);
      // one mesh a colour (one draw each), listing the lamps it draws so that each gets its glow
      for (const [name, lamps, colour, material] of [
        ['LampesRouges', red, 0xff3b30, redMat],
        ['LampesBleues', blue, 0x3d8bff, blueMat],
      ] as const) {
        addMesh(doc, root, name, [{ data: lampMesh(lamps, colour), material, colours: false }]).setExtras({
          lamps: lamps.map((l) => ({ at: l.at, radius: l.radius })),
        });
      }
    }),
  });
  {
    const { doc, root } = newDocument('Drone');
    const mat = paintMaterial(doc, 'drone', 0.5, 0.3);
    addMesh(doc, root, 'Body', [{ data: droneBody(), material: mat, colours: true }], DRONE_AT);
    for (const side of [1, -1] as const) {
      addMesh(doc, root, side > 0 ? 'RotorRight' : 'RotorLeft', [{ data: droneRotor(side), material: mat, colours: true }], [
        DRONE_AT[0] - 0.15,
        DRONE_AT[1] + 0.12,
        DRONE_AT[2] + side * 1.35,
      ]);
    }
    files.push({ path: 'drone.glb', compress: 'meshopt', doc });
  }
  {
    const { doc, root } = newDocument('ResearchLab');
    addMesh(doc, root, 'Lab', [{ data: labMesh(), material: paintMaterial(doc, 'lab', 0.6, 0.2), colours: true }]);
    files.push({ path: 'facilities/research/lab.glb', compress: 'draco', doc });
  }

  for (const f of files) {
    await f.doc.transform(weld());
    if (f.compress === 'draco') await f.doc.transform(draco(dracoOptions));
    else await f.doc.transform(meshopt({ encoder: MeshoptEncoder, level: 'medium', quantizeColor: 8 }));
    const size = await writeFile(io, f.doc, join(outDir, f.path));
    console.log(`models/${f.path}: ${(size / 1024).toFixed(1)} KB (${f.compress})`);
  }
}
