# frozen_string_literal: true

require_relative '../../../puppet_x/cvclientcfg/evaluation'

Puppet::Type.type(:cvclientcfg_declaration).provide(:tool) do
  desc <<~DESC
    Runs the cvclientcfg tool installed on the node (package `cvclientcfg`;
    the class `cvclientcfg::install` installs it): `check` on every run,
    `configure` when the effective declaration or the password changed.
  DESC

  # A declaration is known only from the manifest that names its
  # applied_file: puppet resource lists none.
  def self.instances
    []
  end

  # The survey: what was applied last, as the property's current value.
  def declaration
    @evaluation = PuppetX::Cvclientcfg::Evaluation.new(settings, resource)
    @evaluation.survey
    applied = @evaluation.applied
    applied.nil? ? :absent : PuppetX::Cvclientcfg::Evaluation.lines(applied).join("\n")
  rescue PuppetX::Cvclientcfg::Failure => e
    raise Puppet::Error, e.message
  end

  def declaration=(_effective)
    @evaluation.apply
  rescue PuppetX::Cvclientcfg::Failure => e
    raise Puppet::Error, e.message
  end

  # What the declaration does now, one record a line; nil before the survey.
  def effective_text
    @evaluation && PuppetX::Cvclientcfg::Evaluation.lines(@evaluation.effective).join("\n")
  end

  def unchanged?
    @evaluation.unchanged?
  end

  def password_new?
    @evaluation.password_new?
  end

  private

  def settings
    PuppetX::Cvclientcfg::Evaluation::Settings.new(
      declaration: resource.property(:declaration).declared,
      password: resource[:password],
      password_file: resource[:password_file],
      applied_file: resource[:applied_file],
      executable: resource[:executable],
      allowed_statuses: resource[:allowed_statuses] || [],
      strict: resource[:strict] == true,
      force: resource[:force] == true,
      reapply: resource[:reapply] == true,
      noop: resource.noop?,
    )
  end
end
