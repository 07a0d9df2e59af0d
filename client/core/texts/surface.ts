// Texts of the surface area.
import type { Texts } from './types';

export const SurfaceTexts: Texts = {
};
