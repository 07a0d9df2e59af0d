// The galactic market station: an amber octahedron inside a flat golden ring, at a fixed distance
// from the star whatever the size of the orbits.
import { Group, Mesh, MeshBasicMaterial, OctahedronGeometry, TorusGeometry } from 'three';
import type { GalacticMarket } from '../core/types';

/** Distance of the station from the star, in scene units (not scaled like map lengths). */
const MARKET_DISTANCE = 9.5;

/** The station group, tagged so that clicks and other tools can recognise it. */
export function createGalacticMarketObject(market: Pick<GalacticMarket, 'id' | 'orbitAngle'>): Group {
  const group = new Group();
  group.position.set(MARKET_DISTANCE * Math.cos(market.orbitAngle), 0, MARKET_DISTANCE * Math.sin(market.orbitAngle));
  group.add(new Mesh(new OctahedronGeometry(0.8, 0), new MeshBasicMaterial({ color: 0xf59e0b })));
  const torus = new Mesh(new TorusGeometry(1.2, 0.08, 8, 32), new MeshBasicMaterial({ color: 0xfbbf24 }));
  torus.rotation.x = Math.PI / 2;
  group.add(torus);
  group.userData.galacticMarketId = market.id;
  group.userData.type = 'galactic_market';
  return group;
}

