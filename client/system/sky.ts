// The generated sky of the background scene: the two star layers and the nebula layer, built
// from the seeded layout (skyLayout.ts) in their fixed order. The nebulae are drawn once into a
// cube picture (nebulaBake.ts).
import { BufferGeometry, Float32BufferAttribute, Points, PointsMaterial, type Scene } from 'three';
import type { StarSystem } from '../core/types';
import { baseSeed, farStarShell, galacticBand, type StarLayer } from './skyLayout';
import { nebulaLayer } from './nebulaBake';

function starPoints(layer: StarLayer, material: PointsMaterial): Points {
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new Float32BufferAttribute(layer.positions, 3));
  geometry.setAttribute('color', new Float32BufferAttribute(layer.colors, 3));
  return new Points(geometry, material);
}

/**
 * Fills the background scene with the three sky layers, in their fixed order: the two star
 * clouds, then the nebulae, drawn over the stars with additive blending.
 */
export function buildBackgroundSky(system: Pick<StarSystem, 'seed'>, bgScene: Scene): void {
  bgScene.add(
    starPoints(
      farStarShell(system.seed),
      new PointsMaterial({ size: 0.12, sizeAttenuation: true, vertexColors: true, transparent: true, opacity: 0.9 }),
    ),
  );
  bgScene.add(
    starPoints(
      galacticBand(system.seed),
      new PointsMaterial({
        size: 0.06,
        sizeAttenuation: true,
        vertexColors: true,
        transparent: true,
        opacity: 0.45,
        depthWrite: false,
      }),
    ),
  );
  bgScene.add(nebulaLayer(baseSeed(system.seed)));
}
