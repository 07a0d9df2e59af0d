// Texts of the interior area.
import type { Texts } from './types';

export const InteriorTexts: Texts = {
};
