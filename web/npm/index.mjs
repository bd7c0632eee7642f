import vorlaxe from './index.js';

export const convert = vorlaxe.convert;
export const crcCatalogue = vorlaxe.crcCatalogue;
export const version = vorlaxe.version;
export default vorlaxe;
