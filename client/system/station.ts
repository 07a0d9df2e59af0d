// The galactic market station: an amber octahedron inside a flat golden ring, at a fixed distance
// from the star whatever the size of the orbits. Both parts are one mesh with its colours per
// vertex, so that the station costs one draw like every other object of the view.
import {
  Color,
  Float32BufferAttribute,
  Group,
  Mesh,
  MeshBasicMaterial,
  OctahedronGeometry,
  TorusGeometry,
  type BufferGeometry,
} from 'three';
import { mergeGeometries } from 'three/examples/jsm/utils/BufferGeometryUtils.js';
import type { GalacticMarket } from '../core/types';

/** Distance of the station from the star, in scene units (not scaled like map lengths). */
const MARKET_DISTANCE = 9.5;

export const STATION_CORE_COLOR = 0xf59e0b;
export const STATION_RING_COLOR = 0xfbbf24;

/** The geometry without its index, every vertex in one colour (given as the hex a material would take). */
function painted(geometry: BufferGeometry, hex: number): BufferGeometry {
  const flat = geometry.index ? geometry.toNonIndexed() : geometry;
  if (flat !== geometry) geometry.dispose();
  const color = new Color(hex);
  const count = flat.getAttribute('position').count;
  const colors = new Float32Array(count * 3);
  for (let i = 0; i < count; i++) color.toArray(colors, i * 3);
  flat.setAttribute('color', new Float32BufferAttribute(colors, 3));
  return flat;
}

/** The station group, tagged so that clicks and other tools can recognise it. */
export function createGalacticMarketObject(market: Pick<GalacticMarket, 'id' | 'orbitAngle'>): Group {
  const group = new Group();
  group.position.set(MARKET_DISTANCE * Math.cos(market.orbitAngle), 0, MARKET_DISTANCE * Math.sin(market.orbitAngle));
  const core = painted(new OctahedronGeometry(0.8, 0), STATION_CORE_COLOR);
  // the ring lies flat, in the plane of the orbits
  const ring = painted(new TorusGeometry(1.2, 0.08, 8, 32).rotateX(Math.PI / 2), STATION_RING_COLOR);
  const geometry = mergeGeometries([core, ring]);
  core.dispose();
  ring.dispose();
  if (!geometry) throw new Error('station parts could not be joined');
  group.add(new Mesh(geometry, new MeshBasicMaterial({ vertexColors: true })));
  group.userData.galacticMarketId = market.id;
  group.userData.type = 'galactic_market';
  return group;
}
