// Texts of the core area.
import type { Texts } from './types';

export const CoreTexts: Texts = {
};
