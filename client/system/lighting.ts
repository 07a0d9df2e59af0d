// How scene lights reach lit surfaces. The star light's intensities and range are meant as a
// light that fades over its range, (1 − d / range)^decay, not as the inverse power of the
// distance: with the latter a planet 16 to 63 units from the star gets a thousandth of the light
// and shows as a black disc. Every lit material of the game (planets, facility platforms, the
// interior floor, lamps) therefore evaluates point lights with the range curve, through
// `useRangeFalloff`; all such materials share one compiled program per material kind.
import { ShaderChunk, type Material, type Object3D } from 'three';

const RANGE_FALLOFF = `float getDistanceAttenuation( const in float lightDistance, const in float cutoffDistance, const in float decayExponent ) {
  if ( cutoffDistance > 0.0 && decayExponent > 0.0 ) {
    return pow( saturate( 1.0 - lightDistance / cutoffDistance ), decayExponent );
  }
  return 1.0;
}`;

let lightsChunk: string | null = null;

/** The lights chunk with the range curve in place of the inverse-power one. */
function rangeFalloffChunk(): string {
  if (lightsChunk === null) {
    lightsChunk = ShaderChunk.lights_pars_begin.replace(/float getDistanceAttenuation\([\s\S]*?\n}\n/, `${RANGE_FALLOFF}\n`);
  }
  return lightsChunk;
}

/** The light fraction a point light of this range and decay gives at distance d (for tests and tuning). */
export function rangeAttenuation(distance: number, range: number, decay: number): number {
  if (range > 0 && decay > 0) return Math.pow(Math.min(1, Math.max(0, 1 - distance / range)), decay);
  return 1;
}

/** Makes a lit material (standard, physical, Lambert, Phong) fade point lights over their range. */
export function useRangeFalloff<T extends Material>(material: T): T {
  material.onBeforeCompile = (shader) => {
    shader.fragmentShader = shader.fragmentShader.replace('#include <lights_pars_begin>', rangeFalloffChunk());
  };
  material.customProgramCacheKey = () => 'vx-range-falloff';
  return material;
}

// Objects that receive shadows. Nothing in the star system or on a surface does; the shadow map
// (six cube faces for the star's point light) is therefore drawn only in frames that show one.
const shadowReceivers: Object3D[] = [];

/** Makes an object receive shadows and has the frame loop draw the shadow map while it is shown. */
export function markShadowReceiver(object: Object3D): void {
  object.receiveShadow = true;
  if (!shadowReceivers.includes(object)) shadowReceivers.push(object);
}

/** Called by whoever removes a marked receiver (the teardown forgets them all). */
export function unmarkShadowReceiver(object: Object3D): void {
  const i = shadowReceivers.indexOf(object);
  if (i >= 0) shadowReceivers.splice(i, 1);
}

export function forgetShadowReceivers(): void {
  shadowReceivers.length = 0;
}

/** True when a marked receiver is in `scene` and shown (it and every parent visible). */
export function shadowReceiverShown(scene: Object3D): boolean {
  for (let i = 0; i < shadowReceivers.length; i++) {
    let node: Object3D | null = shadowReceivers[i];
    let shown = true;
    while (node && node !== scene) {
      if (!node.visible) shown = false;
      node = node.parent;
    }
    if (node === scene && shown) return true;
  }
  return false;
}
