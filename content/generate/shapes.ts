// A small mesh builder for the model generator: three.js primitives placed with a transform,
// given a base colour, and flattened into one position/normal/colour/index set per primitive.
// Shading is baked into the vertex colours, because the game draws most models unlit.
import {
  BoxGeometry,
  BufferGeometry,
  ConeGeometry,
  CylinderGeometry,
  Euler,
  Matrix4,
  Quaternion,
  SphereGeometry,
  TorusGeometry,
  Vector3,
} from 'three';

export type Vec3 = [number, number, number];

export interface Place {
  at?: Vec3;
  /** Euler angles in radians, XYZ order. */
  rot?: Vec3;
  scale?: Vec3;
}

export interface MeshData {
  positions: Float32Array<ArrayBuffer>;
  normals: Float32Array<ArrayBuffer>;
  colors: Float32Array<ArrayBuffer>;
  indices: Uint32Array<ArrayBuffer>;
}

const hexToLinear = (h: number): Vec3 =>
  [(h >> 16) & 255, (h >> 8) & 255, h & 255].map((c) => {
    const s = c / 255;
    return s <= 0.04045 ? s / 12.92 : Math.pow((s + 0.055) / 1.055, 2.4);
  }) as Vec3;

/** The light baked into vertex colours: from above, a little to the side. */
const KEY = new Vector3(0.45, 0.8, 0.4).normalize();

export class MeshBuilder {
  private parts: { geometry: BufferGeometry; colour: Vec3; shade: boolean }[] = [];

  /** Adds a primitive; `colour` is #rrggbb; `shade` false keeps the colour flat (lamps, glass). */
  add(geometry: BufferGeometry, colour: number, place: Place = {}, shade = true): this {
    const m = new Matrix4().compose(
      new Vector3(...(place.at ?? [0, 0, 0])),
      new Quaternion().setFromEuler(new Euler(...(place.rot ?? [0, 0, 0]))),
      new Vector3(...(place.scale ?? [1, 1, 1])),
    );
    geometry.applyMatrix4(m);
    this.parts.push({ geometry, colour: hexToLinear(colour), shade });
    return this;
  }

  box(size: Vec3, colour: number, place?: Place) {
    return this.add(new BoxGeometry(...size), colour, place);
  }
  cylinder(rTop: number, rBottom: number, height: number, segments: number, colour: number, place?: Place, open = false) {
    return this.add(new CylinderGeometry(rTop, rBottom, height, segments, 1, open), colour, place);
  }
  sphere(radius: number, colour: number, place?: Place, segments = 16, shade = true) {
    return this.add(new SphereGeometry(radius, segments, Math.max(6, segments >> 1)), colour, place, shade);
  }
  cone(radius: number, height: number, segments: number, colour: number, place?: Place) {
    return this.add(new ConeGeometry(radius, height, segments), colour, place);
  }
  torus(radius: number, tube: number, colour: number, place?: Place, arc = Math.PI * 2) {
    return this.add(new TorusGeometry(radius, tube, 8, 28, arc), colour, place);
  }
  /** A straight strut between two points, as a thin cylinder. */
  strut(from: Vec3, to: Vec3, radius: number, colour: number, segments = 6) {
    const a = new Vector3(...from);
    const b = new Vector3(...to);
    const dir = b.clone().sub(a);
    const g = new CylinderGeometry(radius, radius, dir.length(), segments, 1, true);
    const q = new Quaternion().setFromUnitVectors(new Vector3(0, 1, 0), dir.clone().normalize());
    g.applyMatrix4(new Matrix4().compose(a.clone().add(b).multiplyScalar(0.5), q, new Vector3(1, 1, 1)));
    this.parts.push({ geometry: g, colour: hexToLinear(colour), shade: true });
    return this;
  }

  build(): MeshData {
    let vertexCount = 0;
    let indexCount = 0;
    for (const p of this.parts) {
      vertexCount += p.geometry.attributes.position.count;
      indexCount += p.geometry.index ? p.geometry.index.count : p.geometry.attributes.position.count;
    }
    const positions = new Float32Array(vertexCount * 3);
    const normals = new Float32Array(vertexCount * 3);
    const colors = new Float32Array(vertexCount * 3);
    const indices = new Uint32Array(indexCount);
    let v = 0;
    let i = 0;
    const n = new Vector3();
    for (const p of this.parts) {
      const pos = p.geometry.attributes.position;
      const nor = p.geometry.attributes.normal;
      for (let k = 0; k < pos.count; k++) {
        positions.set([pos.getX(k), pos.getY(k), pos.getZ(k)], (v + k) * 3);
        n.set(nor.getX(k), nor.getY(k), nor.getZ(k)).normalize();
        normals.set([n.x, n.y, n.z], (v + k) * 3);
        // Ambient from the sky above, key light, and a little light bounced from below.
        const light = p.shade ? 0.42 + 0.5 * Math.max(0, n.dot(KEY)) + 0.14 * n.y + 0.06 * Math.max(0, -n.y) : 1;
        // Shaded in linear light and stored linear, as glTF vertex colours are.
        for (let c = 0; c < 3; c++) colors[(v + k) * 3 + c] = Math.min(1, p.colour[c] * light);
      }
      const idx = p.geometry.index;
      if (idx) for (let k = 0; k < idx.count; k++) indices[i + k] = idx.getX(k) + v;
      else for (let k = 0; k < pos.count; k++) indices[i + k] = v + k;
      v += pos.count;
      i += idx ? idx.count : pos.count;
    }
    return { positions, normals, colors, indices };
  }
}

