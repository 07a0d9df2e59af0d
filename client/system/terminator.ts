// The day side and the night side of a planet meet in a soft band. On a surface the star light is
// strong and the key light and the ambient keep the night side almost as bright as the dusk, so
// the plain cosine term, which stops dead at the terminator, leaves a crease there; the camera
// comes in from the side of the star's direction and sees that crease edge-on, as a hard straight
// line across the face. Planets therefore take a C¹ ramp instead: the cosine above `SOFT_BAND`,
// nothing below −`SOFT_BAND`, and a parabola that joins the two smoothly in between.
import { ShaderChunk, type Material } from 'three';
import { useRangeFalloff } from './lighting';

/** Half-width of the dusk band, in cosine of the light's angle. */
export const SOFT_BAND = 0.3;

const PLAIN = 'vec3 irradiance = dotNL * directLight.color;';
const SOFT = `float vxNL = dot( geometryNormal, directLight.direction );
	float vxSoft = vxNL >= ${SOFT_BAND.toFixed(3)} ? vxNL : ( vxNL <= -${SOFT_BAND.toFixed(3)} ? 0.0 : ( vxNL + ${SOFT_BAND.toFixed(3)} ) * ( vxNL + ${SOFT_BAND.toFixed(3)} ) / ${(4 * SOFT_BAND).toFixed(3)} );
	vec3 irradiance = vxSoft * directLight.color;`;

let chunk: string | null = null;

/** The physical lighting chunk with the soft ramp in the direct-light term (null if it has no such term). */
export function softTerminatorChunk(): string | null {
  if (chunk === null) {
    const source = ShaderChunk.lights_physical_pars_fragment;
    const at = source.indexOf(PLAIN);
    if (at < 0) return null;
    chunk = source.slice(0, at) + SOFT + source.slice(at + PLAIN.length);
  }
  return chunk;
}

/** The light share a direct light gives a surface whose normal makes cos `nl` with it. */
export function softLambert(nl: number): number {
  if (nl >= SOFT_BAND) return nl;
  if (nl <= -SOFT_BAND) return 0;
  return ((nl + SOFT_BAND) * (nl + SOFT_BAND)) / (4 * SOFT_BAND);
}

/** A planet material: range falloff of point lights, and a soft terminator. */
export function useSoftTerminator<T extends Material>(material: T): T {
  useRangeFalloff(material);
  const rangeStep = material.onBeforeCompile;
  material.onBeforeCompile = (shader, renderer) => {
    rangeStep.call(material, shader, renderer);
    const soft = softTerminatorChunk();
    if (soft) shader.fragmentShader = shader.fragmentShader.replace('#include <lights_physical_pars_fragment>', soft);
  };
  material.customProgramCacheKey = () => 'vx-range-falloff-soft-terminator';
  return material;
}
