// Brazilian Portuguese interface texts, key for key the English table.
#include "kestrune/ui/l10n/strings.h"

namespace kestrune {
namespace {

// The compiler joins adjacent literals on continuation lines into one value, so the trailing space
// before each break is part of the text. Values use typographic quotes “ ” and the
// single-character ellipsis, and these need the source read as UTF-8. perm.footer names the
// common.grant label “Permitir” verbatim, so the two must change together. In the onboarding view,
// onb.continue labels both the welcome button and the setup button, so its wording has to fit both
// places.
constexpr StringEntry kEntries[] = {
    {"common.systemDefault", "Padrão do sistema"},
    {"common.grant", "Permitir"},
    {"common.granted", "Permitido"},
    {"win.settingsTitle", "Ajustes do Orvane"},
    {"nav.settings", "Ajustes"},
    {"tab.general", "Geral"},
    {"tab.pairing", "Pareamento"},
    {"tab.permissions", "Permissões"},
    {"sub.general", "Inicialização, conexão, modo portátil"},
    {"sub.pairing", "Pareamento com o iPhone"},
    {"sub.permissions", "Gravação de tela e acessibilidade"},
    {"gen.launchLogin", "Abrir ao iniciar sessão"},
    {"gen.launchLoginSub", "Aparece automaticamente na barra de menus quando o Mac é iniciado"},
    {"gen.remoteEnable", "Ativar conexão remota"},
    {"gen.remoteEnableSub", "Aceitar conexões do seu iPhone"},
    {"gen.portable", "Modo portátil"},
    {"gen.portableSub",
     "Mantém o Mac ativo na bateria mesmo com a tampa fechada (exige a senha de administrador sempre que for "
     "ativado ou desativado)"},
    {"gen.portablePending", "É necessária uma senha. Ative ou desative o modo portátil novamente."},
    {"gen.portableFooter",
     "O modo portátil continua funcionando com a tampa fechada, tanto na tomada quanto na bateria. Junto com "
     "a conexão remota, você pode controlar sua tela mesmo quando estiver fora."},
    {"gen.language", "Idioma"},
    {"pair.displayName", "Nome de exibição deste Mac"},
    {"pair.displayNameSub", "Aparece na lista do seu iPhone"},
    {"pair.scanPrompt", "Escaneie o código QR abaixo com o app Orvane no seu iPhone"},
    {"pair.sessionId", "ID da sessão"},
    {"pair.regenerate", "Gerar novo pareamento"},
    {"pair.regenerateSub", "Os iPhones já pareados precisarão ser registrados novamente"},
    {"pair.regenerateButton", "Gerar novamente"},
    {"pair.qrFailed", "Falha ao gerar o código QR"},
    {"pair.remoteOff", "A conexão remota está desativada"},
    {"pair.remoteOffBody", "Ative a conexão remota para se conectar pelo iPhone."},
    {"pair.remoteOffButton", "Ativar"},
    {"pair.keyringProblem", "Chaveiro indisponível: este pareamento dura só até o Orvane ser encerrado."},
    {"pair.footer",
     "Suas credenciais são armazenadas com criptografia. Se você gerar um novo código QR, os iPhones "
     "registrados anteriormente não poderão mais se conectar."},
    {"perm.screen", "Gravação de tela"},
    {"perm.screenSub", "Necessária para mostrar a tela do Mac no seu iPhone"},
    {"perm.accessibility", "Acessibilidade"},
    {"perm.accessibilitySub", "Necessária para aplicar no Mac as ações de mouse e teclado do seu iPhone"},
    {"perm.footer",
     "Clicar em “Permitir” abre a caixa de diálogo de permissão do macOS. Depois de concedida, a permissão é "
     "aplicada automaticamente (isso pode levar alguns segundos)."},
    {"priv.title", "Privacidade"},
    {"priv.p2p",
     "O vídeo é transmitido diretamente entre seus dispositivos (ponto a ponto). Nosso servidor só ajuda a "
     "estabelecer a conexão e nunca vê sua tela."},
    {"priv.noStore",
     "O conteúdo da tela nunca é gravado nem salvo, e suas teclas e cliques nunca são registrados."},
    {"priv.perms",
     "As únicas permissões usadas são Gravação de tela e Acessibilidade, e apenas para permitir a "
     "visualização e o controle remotos."},
    {"diag.consent", "Compartilhar dados de diagnóstico"},
    {"diag.consentSub",
     "Envia diagnósticos anônimos de falhas (via MetricKit da Apple) para ajudar a melhorar a qualidade. "
     "Nenhuma informação pessoal é incluída. Você pode alterar isso a qualquer momento em Ajustes."},
    {"menu.portablePending", "É necessária uma senha. Tente novamente."},
    {"menu.permNeeded", "É preciso configurar as permissões"},
    {"menu.pairing", "Pareamento…"},
    {"menu.settings", "Ajustes…"},
    {"menu.guide", "Guia de introdução"},
    {"menu.quit", "Encerrar"},
    {"menu.about", "Sobre o Orvane"},
    {"menu.checkUpdates", "Verificar atualizações…"},
    {"status.stopped", "Parado"},
    {"status.connecting", "Conectando…"},
    {"status.waiting", "Aguardando (visualizador não conectado)"},
    {"status.connected", "Conectado (visualizador)"},
    {"status.reconnecting", "Reconectando…"},
    {"onb.welcomeTitle", "Boas-vindas ao Orvane"},
    {"onb.welcomeBody",
     "Veja e controle a tela deste Mac pelo iPhone. Conecte-se diretamente quando estiver por perto ou pela "
     "internet quando estiver fora."},
    {"onb.continue", "Continuar"},
    {"onb.permTitle", "São necessárias duas permissões"},
    {"onb.permBody",
     "Elas nos permitem mostrar a tela do Mac no seu iPhone e aplicar as ações feitas no iPhone. O conteúdo "
     "da tela nunca é salvo."},
    {"onb.permScreenBody", "Mostra a tela do Mac no seu iPhone"},
    {"onb.permAxBody", "Aplica no Mac as ações feitas no seu iPhone"},
    {"onb.waiting", "Aguardando permissão — continua automaticamente quando as duas forem concedidas"},
    {"onb.setupTitle", "Ajustes recomendados"},
    {"onb.setupBody",
     "Ajustes para você começar agora mesmo. Você pode alterá-los a qualquer momento em Ajustes."},
    {"onb.launchBody", "Fica ativo automaticamente quando o Mac é iniciado"},
    {"onb.readyTitle", "Tudo pronto"},
    {"onb.readyBody",
     "Abra o app Orvane no seu iPhone e escaneie o código QR exibido em seguida para concluir o pareamento."},
    {"onb.start", "Começar"},
};

}  // namespace

// constinit makes this definition of the member declared in strings.h static-initialised from
// kEntries, so static initialisers elsewhere can read it without depending on initialisation
// order. If the StringTable constructor cannot be evaluated at compile time, compilation stops
// here. The onboarding permissions page shows common.grant on a 24-pixel-high button and
// common.granted beside a small tick in an 11-size font, so both texts need to stay short.
constinit const StringTable Strings::ptBR{kEntries};

}  // namespace kestrune
