export * from "./catalogue";
export { loadShippedTable, registerShippedTables } from "./loader";
export { LanguageMenu } from "./language-menu";
