// `npm run -w content generate [planets|models] [file ...]`: writes the committed content files.
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { generatePlanets } from './planets';

const publicDir = join(dirname(fileURLToPath(import.meta.url)), '..', 'public');
const [what = 'all', ...only] = process.argv.slice(2);

if (what === 'all' || what === 'planets') generatePlanets(join(publicDir, 'textures', 'planets'), only);
if (what === 'all' || what === 'models') {
  const { generateModels } = await import('./models');
  await generateModels(join(publicDir, 'models'));
}
